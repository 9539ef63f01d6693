/*
 * Passes each call on to the shown output and keeps the newest status and run-log line for later
 * reading. Run-log lines also go to the file, with the tag in front only there.
 */
#include "core/runlogoutput.h"

#include "core/gbk.h"
#include "core/runlogfile.h"

namespace tavrel {

RunLogOutput::RunLogOutput(Output& shown, RunLogFile& file, std::string tag)
    : m_shown(shown), m_file(file), m_tag(std::move(tag))
{
}

std::string RunLogOutput::lastLine() const
{
    std::lock_guard lock(m_mutex);
    return m_lastLine;
}

std::string RunLogOutput::lastStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_lastStatus;
}

std::string RunLogOutput::openFile()
{
    std::lock_guard lock(m_mutex);
    std::string note = m_file.open();
    if (!note.empty()) {
        // Goes straight to the shown output: appendRunLog would lock the non-recursive mutex a
        // second time and send the note to the file.
        m_shown.appendRunLog(note);
    }
    return note;
}

QCoro::Task<> RunLogOutput::message(std::string text, std::string caption)
{
    return m_shown.message(std::move(text), std::move(caption));
}

void RunLogOutput::showStatus(const std::string& text)
{
    {
        std::lock_guard lock(m_mutex);
        m_lastStatus = text;
    }
    m_shown.showStatus(text);
}

void RunLogOutput::showDuration(const std::string& text)
{
    m_shown.showDuration(text);
}

void RunLogOutput::appendRunLog(const std::string& message)
{
    // Held across both outputs, so two threads cannot show their lines in one order and write them
    // in another.
    std::lock_guard lock(m_mutex);
    m_lastLine = message;
    m_shown.appendRunLog(message);
    static const std::string kAfterTag = gbk("：");
    if (const std::string note = m_file.write(m_tag.empty() ? message : m_tag + kAfterTag + message); !note.empty()) {
        m_shown.appendRunLog(note);
    }
}

void RunLogOutput::replaceSceneText(const std::string& text)
{
    m_shown.replaceSceneText(text);
}

} // namespace tavrel
