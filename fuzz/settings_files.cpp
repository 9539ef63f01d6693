// The settings files of the work directory, edited or damaged by hand: PZ_wj.ini (one value) and
// tavrel.ini (INI). The input is written as both.

#include "app/settings.h"
#include "core/preferences.h"
#include "fuzzcheck.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace tavrel;
using fuzz::check;

bool writeFile(const QString& path, std::string_view bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

std::string readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A directory of its own for every input: the settings reader keeps files it has read.
    static unsigned long long count = 0;
    const QString workDir = fuzz::scratchFolder() + QLatin1Char('/') + QString::number(++count);
    check(QDir().mkpath(workDir), "the work directory is made");
    const std::string_view bytes = fuzz::bytesOf(data, size);
    check(writeFile(settingsFilePath(workDir), bytes) && writeFile(Preferences::filePath(workDir), bytes),
          "the files are written");

    // PZ_wj.ini: an empty file becomes "1"; anything else is kept as it is; only "1" means on.
    const std::string setting = loadSettings(workDir);
    if (bytes.empty()) {
        check(setting == "1" && readFile(settingsFilePath(workDir)) == "1", "an empty setting becomes on");
    } else {
        check(setting == bytes && readFile(settingsFilePath(workDir)) == bytes, "a setting is kept as it is");
    }
    check(showPlayersOn(setting) == (setting == "1"), "only \"1\" shows the players");
    check(saveShowPlayersSetting(workDir, false) && loadSettings(workDir) == "0", "a saved setting reads back");

    // tavrel.ini: a change to one flag is kept and leaves the other as it was read.
    {
        bool notifications = false;
        bool toTray = false;
        {
            Preferences preferences(workDir);
            notifications = preferences.notificationsOn();
            toTray = preferences.minimizeToTray();
            preferences.setNotificationsOn(!notifications);
        }
        Preferences again(workDir);
        check(again.notificationsOn() == !notifications, "a changed flag is kept");
        check(again.minimizeToTray() == toTray, "the other flag stays as it was");
    }
    // A routine and a schedule edited by hand: whatever is read is kept as read, and reads back.
    {
        Routine routine;
        std::vector<ScheduleEntry> schedule;
        {
            Preferences preferences(workDir);
            routine = preferences.routine("10001");
            schedule = preferences.schedule();
            for (const RoutineStep& step : routine.steps) {
                const RoutineStep again = decodeStep(encodeStep(step));
                check(again.kind == step.kind && again.until == step.until, "a step read reads back");
            }
            preferences.setRoutine(routine, "10001");
            preferences.setSchedule(schedule);
        }
        Preferences again(workDir);
        check(again.routine("10001").steps.size() == routine.steps.size(), "a saved routine keeps its steps");
        check(again.routine("10001").ending == routine.ending, "a saved routine keeps its ending");
        check(again.schedule() == schedule, "a saved schedule reads back");
    }
    // The notification channels edited by hand: what is read is saved as read and reads back the same.
    {
        NotificationSettings channels;
        {
            Preferences preferences(workDir);
            channels = preferences.notificationChannels();
            check(channels.connectionLostMinutes >= 1 && channels.connectionLostMinutes <= 1440, "minutes in range");
            check(channels.summaryMinute >= 0 && channels.summaryMinute < 24 * 60, "a minute of the day");
            check(channels.mail.channel.port >= 1 && channels.mail.channel.port <= 65535, "a port");
            preferences.setNotificationChannels(channels);
        }
        check(Preferences(workDir).notificationChannels() == channels, "saved channels read back");
    }
    QDir(workDir).removeRecursively();
    return 0;
}
