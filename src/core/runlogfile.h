#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>
#include <mutex>
#include <string>

namespace tavrel {

// The local date and time; tests put their own clock in.
using LocalTimeSource = std::function<QDateTime()>;

// How much of the run log is kept on disk.
struct RunLogLimits {
    qint64 maxFileBytes = 20 * 1024 * 1024; // a day's file
    int keepDays = 14;                      // files of more days ago are removed
};

// The run log kept on disk: one UTF-8 file a day, "YYYY-MM-DD.log" in one folder, each line
// "YYYY-MM-DD hh:mm:ss message". The day's file stays open and each line is flushed as it is
// written, so a line costs one write and survives the process ending at once. A new file starts
// with the first line after local midnight; old files go at opening and at each new day. Safe from
// any thread: the accounts of the program share one file.
class RunLogFile {
public:
    // An empty folder keeps no files at all.
    explicit RunLogFile(QString folder, LocalTimeSource now = &QDateTime::currentDateTime, RunLogLimits limits = {});
    ~RunLogFile();
    RunLogFile(const RunLogFile&) = delete;
    RunLogFile& operator=(const RunLogFile&) = delete;

    // Makes the folder, removes old files and opens today's file; lines written before are not
    // kept. Returns a note for the player (GBK) when the file cannot be made, else the empty text.
    std::string open();
    // Writes one line for a run-log message (GBK). Once the day's file would grow beyond its
    // limit, one last line says so and the day's further lines are dropped. Returns a note for the
    // player when the day's file cannot be made or written (once a day), else the empty text.
    std::string write(const std::string& message);

    const QString& folder() const { return m_folder; }
    // Where lines go now; empty while no file is open.
    QString currentPath() const;
    // The last line of a day's file that reached its limit (UTF-8, without time and line end).
    static QByteArray fullNote();

private:
    std::string openDay(const QDate& day);
    void removeOldFiles(const QDate& today) const;
    std::string failureNote(const QString& path) const;
    bool append(const QByteArray& line);

    mutable std::mutex m_mutex;
    QString m_folder;
    LocalTimeSource m_now;
    RunLogLimits m_limits;
    bool m_opened = false;
    QDate m_day;         // the day of the file in use (or of the failed attempt)
    QFile m_file;        // open while the day's lines are written
    qint64 m_size = 0;   // bytes in the day's file
    bool m_full = false; // the day's file has reached its limit
};

} // namespace tavrel
