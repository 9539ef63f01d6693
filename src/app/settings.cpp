/*
 * Reads and writes a file whose entire content is the setting, replacing it whole each time.
 */
#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace tavrel {

namespace {

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The result is not looked at here, because commit fails after a failed write and leaves the
    // old file in place.
    file.write(bytes);
    return file.commit();
}

} // namespace

QString settingsFilePath(const QString& workDir)
{
    return QDir(workDir).filePath(QStringLiteral("PZ_wj.ini"));
}

std::string loadSettings(const QString& workDir)
{
    QFile file(settingsFilePath(workDir));
    std::string setting;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        setting.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    if (setting.empty()) {
        setting = "1";
        // The default is returned whether or not this write succeeds.
        writeWhole(settingsFilePath(workDir), "1");
    }
    return setting;
}

bool saveShowPlayersSetting(const QString& workDir, bool checked)
{
    return writeWhole(settingsFilePath(workDir), checked ? "1" : "0");
}

} // namespace tavrel
