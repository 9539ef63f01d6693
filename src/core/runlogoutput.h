#pragma once

#include "core/output.h"

#include <mutex>
#include <string>

namespace tavrel {

class RunLogFile;

// An Output that also keeps every run-log line on disk: everything is shown through `shown`, and
// each run-log message is written to `file` as well, behind `tag` (the account's number, which
// tells the accounts apart in the one file they share) when there is one. A note about the file
// (it cannot be made or written) reaches the player through the run log shown, never the file.
// Safe from any thread: lines reach the window and the file in the same order.
class RunLogOutput final : public Output {
public:
    RunLogOutput(Output& shown, RunLogFile& file, std::string tag = {});

    // Opens the day's file (see RunLogFile::open) and shows a note when that fails; returns the note.
    std::string openFile();

    QCoro::Task<> message(std::string text, std::string caption = {}) override;
    void showStatus(const std::string& text) override;
    void showDuration(const std::string& text) override;
    void appendRunLog(const std::string& message) override;
    void replaceSceneText(const std::string& text) override;

    // The newest run-log line (GBK, without time), and the newest status, for an overview.
    std::string lastLine() const;
    std::string lastStatus() const;

private:
    Output& m_shown;
    RunLogFile& m_file;
    std::string m_tag;
    std::string m_lastLine;
    std::string m_lastStatus;
    mutable std::mutex m_mutex;
};

} // namespace tavrel
