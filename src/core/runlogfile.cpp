#include "core/runlogfile.h"

#include "core/gbk.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace tavrel {

namespace {

QString dayFileName(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

// "YYYY-MM-DD hh:mm:ss ", built by hand: it is made for every line.
QByteArray timeStamp(const QDateTime& now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d ", date.year(), date.month(),
                                     date.day(), time.hour(), time.minute(), time.second());
    return QByteArray(text, length);
}

constexpr qsizetype kTimeStampBytes = 20;

// A message's own line breaks become spaces, so every line of the file starts with its time and
// no text from the server can pass for a line of its own.
std::string oneLine(std::string message)
{
    std::replace_if(
        message.begin(), message.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return message;
}

bool endsWith(const QString& path, const QByteArray& tail)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < tail.size()) {
        return false;
    }
    file.seek(file.size() - tail.size());
    return file.read(tail.size()) == tail;
}

} // namespace

RunLogFile::RunLogFile(QString folder, LocalTimeSource now, RunLogLimits limits)
    : m_folder(std::move(folder)), m_now(std::move(now)), m_limits(limits)
{
}

RunLogFile::~RunLogFile() = default;

QByteArray RunLogFile::fullNote()
{
    return QByteArrayLiteral("本日纪录已达文件大小上限，当天其后的纪录不再写入文件");
}

QString RunLogFile::currentPath() const
{
    std::lock_guard lock(m_mutex);
    return m_file.isOpen() ? m_file.fileName() : QString();
}

std::string RunLogFile::open()
{
    std::lock_guard lock(m_mutex);
    if (m_folder.isEmpty()) {
        return {};
    }
    m_opened = true;
    return openDay(m_now().date());
}

std::string RunLogFile::write(const std::string& message)
{
    std::lock_guard lock(m_mutex);
    if (!m_opened) {
        return {};
    }
    const QDateTime now = m_now();
    std::string note;
    if (now.date() != m_day) {
        note = openDay(now.date());
    }
    if (!m_file.isOpen() || m_full) {
        return note;
    }
    QByteArray line = timeStamp(now);
    line += QByteArray::fromStdString(gbkToUtf8(oneLine(message)));
    line += '\n';
    // Room for the last line is kept, so a full file ends within its limit.
    const qint64 lastLineBytes = kTimeStampBytes + fullNote().size() + 1;
    if (m_size + line.size() + lastLineBytes > m_limits.maxFileBytes) {
        m_full = true;
        line = timeStamp(now) + fullNote() + '\n';
    }
    if (!append(line)) {
        m_file.close();
        return failureNote(m_file.fileName());
    }
    return note;
}

std::string RunLogFile::openDay(const QDate& day)
{
    m_file.close();
    m_day = day;
    m_size = 0;
    m_full = false;
    // A folder that cannot be made shows as a file that cannot be opened.
    QDir().mkpath(m_folder);
    removeOldFiles(day);
    const QString path = QDir(m_folder).filePath(dayFileName(day));
    // A file that reached its limit in an earlier run of the day takes no more lines.
    m_full = endsWith(path, fullNote() + '\n');
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return failureNote(path);
    }
    m_size = m_file.size();
    return {};
}

void RunLogFile::removeOldFiles(const QDate& today) const
{
    static const QRegularExpression dayFile(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})\\.log$"));
    QDir dir(m_folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.log")}, QDir::Files)) {
        const auto match = dayFile.match(name);
        if (!match.hasMatch()) {
            continue; // not one of ours
        }
        const QDate day = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
        if (day.isValid() && day.daysTo(today) > m_limits.keepDays) {
            dir.remove(name);
        }
    }
}

std::string RunLogFile::failureNote(const QString& path) const
{
    return gbk("纪录文件无法写入：") + fromQString(QDir::toNativeSeparators(path));
}

bool RunLogFile::append(const QByteArray& line)
{
    if (m_file.write(line) != line.size() || !m_file.flush()) {
        return false;
    }
    m_size += line.size();
    return true;
}

} // namespace tavrel
