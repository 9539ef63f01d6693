#pragma once

#include <QCoroTask>

#include <string>

namespace tavrel {

// The narrow channel through which logic talks to the player. The UI implements it on the
// widgets; tests fake it. All texts are GBK.
class Output {
public:
    virtual ~Output() = default;
    // A message box with one OK button; resumes when it is closed. An empty caption means the
    // default caption "信息：".
    virtual QCoro::Task<> message(std::string text, std::string caption = {}) = 0;
    // Part 1 of the status bar.
    virtual void showStatus(const std::string& text) = 0;
    // Part 2 of the status bar (the duration).
    virtual void showDuration(const std::string& text) = 0;
    // One line into the scene box and, time-stamped, into the run log.
    virtual void appendRunLog(const std::string& message) = 0;
    // Replaces the whole text of the scene box.
    virtual void replaceSceneText(const std::string& text) = 0;
};

} // namespace tavrel
