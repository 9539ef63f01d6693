#pragma once

#include "core/output.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTime>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel {

class MainWindow;

// The time text of a run-log line: hour, minute and second without leading zeros, joined by
// full-width colons ("9：5：7"). GBK.
std::string runLogTimeText(const QTime& time);
// The run-log line for a message: time text, "：", message, CR LF. GBK.
std::string runLogLine(const QTime& time, const std::string& message);

// Output on MainWindow: its status bar, scene box and run log. Status, duration, log and scene-text calls are safe from
// any thread: each call becomes one piece of work, queued in call order and applied on the UI
// thread, so the pieces of one call are never split by another. Work that arrives before a window
// is attached waits for it. Message boxes are shown from the UI thread.
class WidgetOutput final : public QObject, public Output {
    Q_OBJECT
public:
    using TimeSource = std::function<QTime()>;

    explicit WidgetOutput(TimeSource now = &QTime::currentTime);
    ~WidgetOutput() override;

    void setWindow(MainWindow* window);

    QCoro::Task<> message(std::string text, std::string caption = {}) override;
    void showStatus(const std::string& text) override;
    void showDuration(const std::string& text) override;
    void appendRunLog(const std::string& message) override;
    void replaceSceneText(const std::string& text) override;

    // Applies the queued work now; UI thread only.
    void flush();

private:
    struct Work {
        enum class Kind { Status, Duration, Append, ReplaceScene } kind;
        QString text;   // status, duration, scene line or whole scene text
        QString logged; // run-log line
    };
    void post(Work work);

    TimeSource m_now;
    QPointer<MainWindow> m_window;
    std::mutex m_mutex;
    std::vector<Work> m_pending;
    bool m_flushQueued = false;
};

} // namespace tavrel
