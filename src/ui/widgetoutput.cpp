/*
 * Carries output calls from any thread to the main window. Each call becomes a piece of work in a
 * list guarded by a mutex, and flush empties the list on the thread this object lives on. message
 * takes no part in the queue: it opens its box directly and suspends the coroutine until the box
 * is closed.
 */
#include "ui/widgetoutput.h"

#include "core/gbk.h"
#include "ui/mainwindow.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include <qcoro/qcorosignal.h>

namespace tavrel {

std::string runLogTimeText(const QTime& time)
{
    return std::to_string(time.hour()) + gbk("：") + std::to_string(time.minute()) + gbk("：") +
           std::to_string(time.second());
}

std::string runLogLine(const QTime& time, const std::string& message)
{
    return runLogTimeText(time) + gbk("：") + message + "\r\n";
}

WidgetOutput::WidgetOutput(TimeSource now) : m_now(std::move(now))
{
}

WidgetOutput::~WidgetOutput() = default;

void WidgetOutput::setWindow(MainWindow* window)
{
    // The flush delivers whatever gathered while there was no window.
    m_window = window;
    flush();
}

QCoro::Task<> WidgetOutput::message(std::string text, std::string caption)
{
    // A hidden window is not used as parent; the box then stands on its own.
    QWidget* parent = m_window && m_window->isVisible() ? m_window.data() : nullptr;
    auto* box = new QMessageBox(QMessageBox::NoIcon, caption.empty() ? QStringLiteral("信息：") : toQString(caption),
                                toQString(text), QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    // Deleted only after the wait: the resumption is queued on the box and would be dropped
    // with it.
    co_await qCoro(box, &QMessageBox::finished);
    box->deleteLater();
}

void WidgetOutput::showStatus(const std::string& text)
{
    post({Work::Kind::Status, toQString(text), {}});
}

void WidgetOutput::showDuration(const std::string& text)
{
    post({Work::Kind::Duration, toQString(text), {}});
}

void WidgetOutput::appendRunLog(const std::string& message)
{
    // The time is taken here and not in flush, so a line that waits keeps the moment it was
    // written. Only the run log carries it; the scene gets the bare message.
    post({Work::Kind::Append, toQString(message + "\r\n"), toQString(runLogLine(m_now(), message))});
}

void WidgetOutput::replaceSceneText(const std::string& text)
{
    post({Work::Kind::ReplaceScene, toQString(text), {}});
}

void WidgetOutput::post(Work work)
{
    bool queueFlush = false;
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(work));
        // One queued flush serves all work that arrives before it runs: three quick calls from a
        // worker post a single event.
        if (QThread::currentThread() != thread() && !m_flushQueued) {
            m_flushQueued = queueFlush = true;
        }
    }
    // Reached after the lock is released, because flush takes the same mutex, which is not
    // recursive.
    if (QThread::currentThread() == thread()) {
        flush();
    } else if (queueFlush) {
        QMetaObject::invokeMethod(this, &WidgetOutput::flush, Qt::QueuedConnection);
    }
}

void WidgetOutput::flush()
{
    // The work and m_flushQueued stay as they are, so other threads post no further events until
    // setWindow flushes.
    if (!m_window) {
        return;
    }
    std::vector<Work> work;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out under the lock and applied without it, so a window call that leads back to
        // post cannot deadlock.
        work.swap(m_pending);
        m_flushQueued = false;
    }
    if (work.empty()) {
        return;
    }
    // Consecutive lines are inserted in one go; a whole-text replacement starts the scene box over.
    QString scene;
    bool replaceScene = false;
    QString log;
    for (auto& item : work) {
        switch (item.kind) {
        case Work::Kind::Status:
            m_window->showStatus(item.text);
            break;
        case Work::Kind::Duration:
            m_window->showDuration(item.text);
            break;
        case Work::Kind::Append:
            scene += item.text;
            log += item.logged;
            break;
        case Work::Kind::ReplaceScene:
            // Drops scene lines gathered earlier in this batch but leaves the log alone: append A,
            // replace with B, append C shows B and C, and logs A and C.
            scene = item.text;
            replaceScene = true;
            break;
        }
    }
    if (replaceScene) {
        m_window->clearScene();
    }
    if (!scene.isEmpty()) {
        m_window->appendToScene(scene);
    }
    if (!log.isEmpty()) {
        m_window->appendToRunLog(log);
    }
}

} // namespace tavrel
