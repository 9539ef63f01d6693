#pragma once

#include "core/goalsview.h"
#include "core/notificationsettings.h"
#include "core/routine.h"
#include "core/schedule.h"

#include <QSettings>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// The program's own settings, kept in "tavrel.ini" (INI format) in the work directory, apart
// from the one-value PZ_wj.ini. Each change is written at once: the program ends without a
// chance to save. A missing, unreadable or unwritable file leaves the defaults and the changes in
// memory. The file holds the notification channels' secrets, so it is the user's alone (0600): made
// so when it is opened and kept so after every write.
class Preferences {
public:
    // An empty work directory keeps everything in memory.
    explicit Preferences(const QString& workDir);

    static QString filePath(const QString& workDir);

    // Desktop notifications from the tray icon; default on.
    bool notificationsOn() const;
    void setNotificationsOn(bool on);
    // Minimizing MainWindow hides it to the tray; default off.
    bool minimizeToTray() const;
    void setMinimizeToTray(bool on);

    // The accounts signed in when the program last ran (account numbers, in the order they signed
    // in): they sign in by themselves at the next start. Nothing secret.
    std::vector<std::string> signedInAccounts() const;
    void setSignedInAccounts(const std::vector<std::string>& accounts);
    // Whether those accounts sign in by themselves at start; default on.
    bool signInAtStart() const;
    void setSignInAtStart(bool on);

    // The stop rules of the goals page of an account (decimal number), in a section of its own; all
    // off by default. An account whose rules were never saved starts from the section the program
    // kept before it played several accounts ("goals"), which is also that of the empty account.
    GoalSettings goals(const std::string& account = {}) const;
    void setGoals(const GoalSettings& goals, const std::string& account = {});

    // The routine of an account (decimal number; none kept for another name): its steps, each one
    // line checked when read (a line that cannot be read is a step that is off, with the reason), and
    // what follows the last step.
    Routine routine(const std::string& account) const;
    void setRoutine(const Routine& routine, const std::string& account);
    // The weekly schedule, one numbered line an entry in the section "schedule". A line that cannot be
    // read, or that starts at the minute of a line before it, is left out; scheduleProblems() says
    // which (GBK, one message a line) for the log.
    std::vector<ScheduleEntry> schedule() const;
    std::vector<std::string> scheduleProblems() const;
    void setSchedule(const std::vector<ScheduleEntry>& entries);

    // The notification channels (section "notifications"), with their secrets. A value that cannot be
    // read is the default; an event code the program does not know is left out.
    NotificationSettings notificationChannels() const;
    void setNotificationChannels(const NotificationSettings& settings);

private:
    struct ScheduleRead {
        std::vector<ScheduleEntry> entries;
        std::vector<std::string> problems;
    };
    ScheduleRead readSchedule() const;
    GoalSettings goalsIn(const QString& group) const;
    std::optional<int> number(const QString& key, int low, int high) const;
    bool flag(const QString& key, bool fallback) const;
    void setFlag(const QString& key, bool on);
    // A text the file holds as one value (a value with unquoted commas is a list: not this one).
    std::optional<std::string> text(const QString& key) const;
    // A comma list, or nothing when the key is missing.
    std::optional<std::vector<std::string>> list(const QString& key) const;
    // Every write goes through here: the file on disk, then private again (a sync may replace it).
    void save();

    QSettings m_file;
};

} // namespace tavrel
