#include "core/runlogoutput.h"

#include "core/runlogfile.h"

namespace tavrel {

RunLogOutput::RunLogOutput(Output& shown, RunLogFile& file) : m_shown(shown), m_file(file)
{
}

void RunLogOutput::openFile()
{
    std::lock_guard lock(m_mutex);
    if (const std::string note = m_file.open(); !note.empty()) {
        m_shown.appendRunLog(note);
    }
}

QCoro::Task<> RunLogOutput::message(std::string text, std::string caption)
{
    return m_shown.message(std::move(text), std::move(caption));
}

void RunLogOutput::showStatus(const std::string& text)
{
    m_shown.showStatus(text);
}

void RunLogOutput::showDuration(const std::string& text)
{
    m_shown.showDuration(text);
}

void RunLogOutput::appendRunLog(const std::string& message)
{
    std::lock_guard lock(m_mutex);
    m_shown.appendRunLog(message);
    if (const std::string note = m_file.write(message); !note.empty()) {
        m_shown.appendRunLog(note);
    }
}

void RunLogOutput::replaceSceneText(const std::string& text)
{
    m_shown.replaceSceneText(text);
}

} // namespace tavrel
