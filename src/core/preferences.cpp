#include "core/preferences.h"

#include <QDir>

namespace tavrel {

namespace {

const QString kNotifications = QStringLiteral("desktop/notifications");
const QString kMinimizeToTray = QStringLiteral("desktop/minimizeToTray");

QString settingsPath(const QString& workDir)
{
    // Without a work directory the settings live in a file that is never written.
    return workDir.isEmpty() ? QString() : Preferences::filePath(workDir);
}

} // namespace

Preferences::Preferences(const QString& workDir) : m_file(settingsPath(workDir), QSettings::IniFormat)
{
}

QString Preferences::filePath(const QString& workDir)
{
    return QDir(workDir).filePath(QStringLiteral("tavrel.ini"));
}

bool Preferences::notificationsOn() const
{
    return flag(kNotifications, true);
}

void Preferences::setNotificationsOn(bool on)
{
    setFlag(kNotifications, on);
}

bool Preferences::minimizeToTray() const
{
    return flag(kMinimizeToTray, false);
}

void Preferences::setMinimizeToTray(bool on)
{
    setFlag(kMinimizeToTray, on);
}

bool Preferences::flag(const QString& key, bool fallback) const
{
    // Only the words the program writes count; anything else edited into the file is the default.
    const QString text = m_file.value(key).toString().trimmed().toLower();
    if (text == QLatin1String("true")) {
        return true;
    }
    if (text == QLatin1String("false")) {
        return false;
    }
    return fallback;
}

void Preferences::setFlag(const QString& key, bool on)
{
    m_file.setValue(key, on);
    m_file.sync();
}

} // namespace tavrel
