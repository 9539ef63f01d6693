/*
 * Keeps what logic shows in one list per kind of output, in call order, for a test to read
 * afterwards. The order between two kinds is not kept.
 */
#pragma once

#include "core/output.h"

#include <string>
#include <vector>

namespace tavrel::test {

// Records what logic shows; message boxes are closed at once.
class FakeOutput final : public Output {
public:
    struct Message {
        std::string text;
        std::string caption;
    };

    QCoro::Task<> message(std::string text, std::string caption) override
    {
        // A QCoro task runs as soon as it is called, so the box is recorded even if the caller
        // never awaits it.
        messages.push_back({std::move(text), std::move(caption)});
        co_return;
    }
    void showStatus(const std::string& text) override { statuses.push_back(text); }
    void showDuration(const std::string& text) override { durations.push_back(text); }
    void appendRunLog(const std::string& message) override { logLines.push_back(message); }
    void replaceSceneText(const std::string& text) override { sceneTexts.push_back(text); }

    std::vector<Message> messages;
    std::vector<std::string> statuses;
    std::vector<std::string> durations;
    std::vector<std::string> logLines;
    std::vector<std::string> sceneTexts;
};

} // namespace tavrel::test
