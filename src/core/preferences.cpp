/*
 * Reads and writes the user's settings in one INI file kept private to its owner. Since that file
 * can be edited by hand, getters fall back to a default where a value is missing or unreadable;
 * what setters write is put on disk by save(). Goals and routines have a section per account,
 * chosen by goalsGroup() and routineGroup(), while the schedule, the notification channels and the
 * single flags are shared. The QSettings object is the only state: no parsed value is cached
 * beside it.
 */
#include "core/preferences.h"

#include "core/gbk.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <limits>

namespace tavrel {

namespace {

// These names are the file format: after renaming one, the value in an existing file is no longer
// found and reads as its default.
const QString kNotifications = QStringLiteral("desktop/notifications");
const QString kMinimizeToTray = QStringLiteral("desktop/minimizeToTray");
// Keys of a goals section.
const QString kLevelOn = QStringLiteral("/levelOn");
const QString kLevel = QStringLiteral("/level");
const QString kCountOn = QStringLiteral("/countOn");
const QString kCount = QStringLiteral("/count");
const QString kElapsedOn = QStringLiteral("/elapsedOn");
const QString kElapsedMinutes = QStringLiteral("/elapsedMinutes");
const QString kClockOn = QStringLiteral("/clockOn");
const QString kClockMinute = QStringLiteral("/clockMinute");
// Also marks a section as present: goals() looks for this key, so setGoals() has to write it
// whatever its value.
const QString kEndProgram = QStringLiteral("/endProgram");
const QString kSharedGoals = QStringLiteral("goals");
const QString kRemembered = QStringLiteral("accounts/signedIn");
const QString kSignInAtStart = QStringLiteral("accounts/signInAtStart");
const QString kSchedule = QStringLiteral("schedule");

// Takes 1 to 20 ASCII digits. The number stays text, so leading zeros survive and no integer can
// overflow.
bool isAccountNumber(const std::string& text)
{
    return !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Only digits make an account's section name: nothing read from elsewhere shapes the file.
QString goalsGroup(const std::string& account)
{
    // "10001" gets the section "goals-10001"; an empty account, or one with any other character,
    // shares "goals".
    if (account.empty() || account.find_first_not_of("0123456789") != std::string::npos) {
        return kSharedGoals;
    }
    return QStringLiteral("goals-") + QString::fromStdString(account);
}

QString settingsPath(const QString& workDir)
{
    // Without a work directory the settings live in a file that is never written.
    return workDir.isEmpty() ? QString() : Preferences::filePath(workDir);
}

constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The file for the user alone before anything is written into it: a missing one is made with 0600
// (never a moment readable by others), an existing one is set so. Failing, the settings stay in memory.
QString privateSettingsPath(const QString& workDir)
{
    const QString path = settingsPath(workDir);
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.exists()) {
            // Done on every start, as the file may have been copied or made with wider permissions
            // since.
            file.setPermissions(kPrivate);
        } else {
            // NewOnly makes the open fail rather than empty a file that appeared after the
            // exists() test. The new file is closed when `file` goes out of scope.
            file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivate);
        }
    }
    return path;
}

// Keys of the section "notifications"; fixed, as nothing read from the file names a key.
const QString kWebhookOn = QStringLiteral("notifications/webhookOn");
const QString kWebhookAddress = QStringLiteral("notifications/webhookAddress");
const QString kWebhookTemplate = QStringLiteral("notifications/webhookTemplate");
const QString kWebhookEvents = QStringLiteral("notifications/webhookEvents");
const QString kTelegramOn = QStringLiteral("notifications/telegramOn");
const QString kTelegramApiBase = QStringLiteral("notifications/telegramApiBase");
const QString kTelegramToken = QStringLiteral("notifications/telegramToken");
const QString kTelegramChatId = QStringLiteral("notifications/telegramChatId");
const QString kTelegramEvents = QStringLiteral("notifications/telegramEvents");
const QString kMailOn = QStringLiteral("notifications/mailOn");
const QString kMailServer = QStringLiteral("notifications/mailServer");
const QString kMailPort = QStringLiteral("notifications/mailPort");
const QString kMailTls = QStringLiteral("notifications/mailTls");
const QString kMailUser = QStringLiteral("notifications/mailUser");
const QString kMailPassword = QStringLiteral("notifications/mailPassword");
const QString kMailSender = QStringLiteral("notifications/mailSender");
const QString kMailRecipients = QStringLiteral("notifications/mailRecipients");
const QString kMailEvents = QStringLiteral("notifications/mailEvents");
const QString kConnectionLostMinutes = QStringLiteral("notifications/connectionLostMinutes");
const QString kSummaryMinute = QStringLiteral("notifications/summaryMinute");

// The words of the file for each mode. tlsWord() writes from this table and notificationChannels()
// reads by it, so a new mode needs a row here to survive a restart.
constexpr std::array kTlsModes{std::pair{MailChannel::Tls::StartTls, "starttls"},
                               std::pair{MailChannel::Tls::Implicit, "tls"}, std::pair{MailChannel::Tls::None, "none"}};

const char* tlsWord(MailChannel::Tls tls)
{
    for (const auto& [mode, word] : kTlsModes) {
        if (mode == tls) {
            return word;
        }
    }
    return "starttls";
}

// Builds one string rather than handing QSettings a list, so the file holds a single quoted value.
// list() splits it at the commas again, so the items themselves must hold none.
QString commaList(const std::vector<std::string>& items)
{
    QStringList texts;
    for (const std::string& item : items) {
        texts.append(toQString(item));
    }
    return texts.join(QLatin1Char(','));
}

// An empty set gives an empty string, which is still stored: read back, it means no events and not
// the default ones.
QString eventCodes(const NoticeEvents& events)
{
    QStringList codes;
    for (const NoticeEvent event : events) {
        codes.append(QString::fromLatin1(noticeEventCode(event)));
    }
    return codes.join(QLatin1Char(','));
}

// Only digits name an account's routine section.
QString routineGroup(const std::string& account)
{
    // The empty result tells routine() to return a default routine and setRoutine() to write
    // nothing; unlike the goals, routines have no shared section to fall back on.
    return isAccountNumber(account) ? QStringLiteral("routine-") + QString::fromStdString(account) : QString();
}

const char* endingCode(RoutineEnding ending)
{
    // Without a default label the compiler can warn when an ending is added; the return below
    // covers a value outside the enumeration.
    switch (ending) {
    case RoutineEnding::Stay:
        return "stay";
    case RoutineEnding::SignOut:
        return "signOut";
    case RoutineEnding::EndProgram:
        return "endProgram";
    }
    return "stay";
}

} // namespace

// privateSettingsPath() runs before m_file is constructed, so the permissions are set before
// QSettings touches the file.
Preferences::Preferences(const QString& workDir) : m_file(privateSettingsPath(workDir), QSettings::IniFormat)
{
    // QSettings parses an INI section only when a key of it is looked up, and such a lookup misses a
    // key written as a path outside its section ("desktop/minimizeToTray=true" under [General]),
    // which the next write then moves into [desktop]: a change of one flag would turn another one
    // on. Parsing the whole file at once makes what is read exactly what is written back.
    m_file.allKeys();
}

QString Preferences::filePath(const QString& workDir)
{
    return QDir(workDir).filePath(QStringLiteral("tavrel.ini"));
}

std::vector<std::string> Preferences::signedInAccounts() const
{
    // Anything but an account number is dropped: the file may have been edited by hand.
    std::vector<std::string> accounts;
    // toStringList() takes each form the key can have: several accounts are a list, a single one a
    // plain string that becomes a list of one, and a missing key gives an empty list.
    for (const QString& each : m_file.value(kRemembered).toStringList()) {
        const std::string number = each.trimmed().toStdString();
        // A repeated number keeps its first place, so the order of the accounts holds.
        if (isAccountNumber(number) && std::find(accounts.begin(), accounts.end(), number) == accounts.end()) {
            accounts.push_back(number);
        }
    }
    return accounts;
}

void Preferences::setSignedInAccounts(const std::vector<std::string>& accounts)
{
    QStringList kept;
    // The same filter as in signedInAccounts(), so what is written is what will be read. If
    // nothing passes it, the empty list still replaces the earlier one.
    for (const std::string& number : accounts) {
        if (isAccountNumber(number) && !kept.contains(QString::fromStdString(number))) {
            kept.append(QString::fromStdString(number));
        }
    }
    m_file.setValue(kRemembered, kept);
    save();
}

bool Preferences::signInAtStart() const
{
    // On by default: a missing key or an unknown word gives true.
    return flag(kSignInAtStart, true);
}

void Preferences::setSignInAtStart(bool on)
{
    setFlag(kSignInAtStart, on);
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

std::vector<ScheduleEntry> Preferences::schedule() const
{
    // Parses the file anew on each call. scheduleProblems() runs the same pass, so the two results
    // belong together as long as the schedule is not changed between the calls.
    return readSchedule().entries;
}

std::vector<std::string> Preferences::scheduleProblems() const
{
    return readSchedule().problems;
}

// One pass yields both the accepted entries and the messages about rejected lines. A line is kept
// when its key is a positive number, its value is a string that decodes, and it clashes with no
// entry kept before it. So of two clashing lines the one with the lower number wins.
Preferences::ScheduleRead Preferences::readSchedule() const
{
    // The lines in the order of their numbers; a key that is no number comes last and is reported.
    constexpr long long kNoNumber = std::numeric_limits<long long>::max();
    std::vector<std::pair<long long, QString>> lines;
    const QString prefix = kSchedule + QLatin1Char('/');
    for (const QString& key : m_file.allKeys()) {
        if (!key.startsWith(prefix)) {
            continue;
        }
        bool ok = false;
        const long long number = key.mid(prefix.size()).toLongLong(&ok);
        // Zero, negative numbers and words all get the largest value, which sorts them behind the
        // real lines.
        lines.emplace_back(ok && number > 0 ? number : kNoNumber, key);
    }
    std::sort(lines.begin(), lines.end());

    ScheduleRead read;
    for (const auto& [number, key] : lines) {
        const std::string name = fromQString(key.mid(prefix.size()));
        const QVariant value = m_file.value(key);
        // A key that is no line number, or a value the file holds as a list (commas), is no entry.
        const auto entry = number != kNoNumber && value.typeId() == QMetaType::QString
                               ? decodeScheduleEntry(value.toString().toStdString())
                               : std::nullopt;
        if (!entry) {
            read.problems.push_back(gbk("每周任务第 ") + name + gbk(" 行无法读取，已忽略"));
            continue;
        }
        // Compared with kept entries only: a line that was itself rejected blocks nothing after
        // it.
        const bool clashes = std::any_of(read.entries.begin(), read.entries.end(),
                                         [&](const ScheduleEntry& kept) { return schedulesClash(kept, *entry); });
        if (clashes) {
            read.problems.push_back(gbk("每周任务第 ") + name + gbk(" 行与前面的时间重复，已忽略"));
            continue;
        }
        read.entries.push_back(*entry);
    }
    return read;
}

void Preferences::setSchedule(const std::vector<ScheduleEntry>& entries)
{
    // The whole section goes first, or a shorter schedule would leave the last lines of the longer
    // one in the file.
    m_file.remove(kSchedule);
    int number = 0;
    for (const ScheduleEntry& entry : entries) {
        const std::string line = encodeScheduleEntry(entry);
        if (decodeScheduleEntry(line) == entry) {
            m_file.setValue(kSchedule + QLatin1Char('/') + QString::number(++number), QString::fromStdString(line));
        }
    }
    save();
}

GoalSettings Preferences::goals(const std::string& account) const
{
    const QString group = goalsGroup(account);
    // The choice is made for the section as a whole: an account's goals are never filled up with
    // single values from the shared ones.
    return m_file.contains(group + kEndProgram) ? goalsIn(group) : goalsIn(kSharedGoals);
}

GoalSettings Preferences::goalsIn(const QString& group) const
{
    // A value out of its range is dropped with its rule: a rule is never on with a bad value.
    GoalSettings goals;
    // number() yields nothing for a missing or out-of-range value. A stored level of 150 thus
    // gives level 0 and levelOn false, even where "/levelOn" says true. The rules below work
    // alike.
    const auto level = number(group + kLevel, 1, 100);
    goals.level = level.value_or(0);
    goals.levelOn = level && flag(group + kLevelOn, false);
    const auto count = number(group + kCount, 1, 9999999);
    goals.count = count.value_or(0);
    goals.countOn = count && flag(group + kCountOn, false);
    // The upper end is 999 hours and 59 minutes, or 59999 minutes.
    const auto elapsed = number(group + kElapsedMinutes, 1, 999 * 60 + 59);
    goals.elapsedMinutes = elapsed.value_or(0);
    goals.elapsedOn = elapsed && flag(group + kElapsedOn, false);
    // A minute of the day, 0 to 1439. As 0 is a valid time here, a clockMinute of 0 alone does not
    // tell whether one was stored.
    const auto clock = number(group + kClockMinute, 0, 24 * 60 - 1);
    goals.clockMinute = clock.value_or(0);
    goals.clockOn = clock && flag(group + kClockOn, false);
    goals.endProgram = flag(group + kEndProgram, false);
    return goals;
}

void Preferences::setGoals(const GoalSettings& goals, const std::string& account)
{
    const QString group = goalsGroup(account);
    // Each value is written even while its rule is off, so it is there again when the rule is
    // switched back on. There is no range test here; goalsIn() applies the limits on reading.
    m_file.setValue(group + kLevelOn, goals.levelOn);
    m_file.setValue(group + kLevel, goals.level);
    m_file.setValue(group + kCountOn, goals.countOn);
    m_file.setValue(group + kCount, goals.count);
    m_file.setValue(group + kElapsedOn, goals.elapsedOn);
    m_file.setValue(group + kElapsedMinutes, goals.elapsedMinutes);
    m_file.setValue(group + kClockOn, goals.clockOn);
    m_file.setValue(group + kClockMinute, goals.clockMinute);
    m_file.setValue(group + kEndProgram, goals.endProgram);
    save();
}

Routine Preferences::routine(const std::string& account) const
{
    Routine routine;
    const QString group = routineGroup(account);
    if (group.isEmpty()) {
        return routine;
    }
    // An ending the program did not write keeps the account in the game: the safest of the three.
    const QString ending = m_file.value(group + QStringLiteral("/ending")).toString().trimmed();
    // The comparison is exact in case. Any word but these two leaves the ending a default Routine
    // has.
    for (const RoutineEnding known : {RoutineEnding::SignOut, RoutineEnding::EndProgram}) {
        if (ending == QLatin1String(endingCode(known))) {
            routine.ending = known;
        }
    }
    // A count that is missing or outside 0 to 100 gives no steps at all, not the first 100, so an
    // edited number cannot make the loop run long.
    const auto steps = number(group + QStringLiteral("/steps"), 0, 100);
    for (int i = 1; i <= steps.value_or(0); ++i) {
        // A missing step is decoded from an empty text rather than left out, so the steps after it
        // keep their positions.
        routine.steps.push_back(
            decodeStep(m_file.value(group + QStringLiteral("/step%1").arg(i)).toString().toStdString()));
    }
    return routine;
}

void Preferences::setRoutine(const Routine& routine, const std::string& account)
{
    const QString group = routineGroup(account);
    if (group.isEmpty()) {
        return;
    }
    // Clears steps beyond the new count: going from five steps to two would otherwise leave step3
    // to step5 behind.
    m_file.remove(group);
    m_file.setValue(group + QStringLiteral("/ending"), QString::fromLatin1(endingCode(routine.ending)));
    m_file.setValue(group + QStringLiteral("/steps"), static_cast<int>(routine.steps.size()));
    for (std::size_t i = 0; i < routine.steps.size(); ++i) {
        // Keys count from 1, as the loop in routine() does: two steps become "step1" and "step2".
        m_file.setValue(group + QStringLiteral("/step%1").arg(i + 1),
                        QString::fromStdString(encodeStep(routine.steps[i])));
    }
    save();
}

std::optional<int> Preferences::number(const QString& key, int low, int high) const
{
    bool ok = false;
    // Read by way of text because values from an INI file come back as strings, while one set
    // since then may still be an int; toString() makes them alike. toInt() clears `ok` for an
    // overflow as well as for words.
    const int value = m_file.value(key).toString().trimmed().toInt(&ok);
    if (!ok || value < low || value > high) {
        return std::nullopt;
    }
    return value;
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
    save();
}

std::optional<std::string> Preferences::text(const QString& key) const
{
    const QVariant value = m_file.value(key);
    // A missing key gives an invalid variant and a hand-written value with unquoted commas gives a
    // list; both end as nullopt, and the caller keeps its default. An empty string is a value like
    // any other and is returned.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return fromQString(value.toString());
}

std::optional<std::vector<std::string>> Preferences::list(const QString& key) const
{
    // nullopt means the key is absent, an empty vector that it is there without items. The reading
    // of the event lists depends on this difference.
    if (!m_file.contains(key)) {
        return std::nullopt;
    }
    // Written as one quoted value; edited by hand without quotes the file gives a list.
    const QVariant value = m_file.value(key);
    // Either form ends as the same parts: "a,b" in quotes is split here, a,b without them was
    // already split by QSettings.
    const QStringList parts =
        value.typeId() == QMetaType::QStringList ? value.toStringList() : value.toString().split(QLatin1Char(','));
    std::vector<std::string> items;
    for (const QString& part : parts) {
        // Drops the one empty part that splitting an empty text gives, and those from doubled or
        // trailing commas.
        if (!part.trimmed().isEmpty()) {
            items.push_back(fromQString(part.trimmed()));
        }
    }
    return items;
}

void Preferences::save()
{
    // Writes the pending changes now instead of at some later turn of the event loop, so they are
    // on disk when the setter returns if the write succeeds.
    m_file.sync();
    // Comes after sync(), since writing may put a new file in place of the old one, with other
    // permissions. The tests skip settings that live in memory only.
    if (!m_file.fileName().isEmpty() && QFile::exists(m_file.fileName())) {
        QFile::setPermissions(m_file.fileName(), kPrivate);
    }
}

NotificationSettings Preferences::notificationChannels() const
{
    // Starts with the defaults of NotificationSettings and passes each field's present value as
    // its own fallback, so the defaults are kept in that type alone.
    NotificationSettings settings;
    // Unknown codes are skipped one by one, so a bad word does not bring back the defaults: a list
    // of nothing but unknown codes gives no events.
    const auto events = [this](const QString& key, NoticeEvents fallback) {
        const auto codes = list(key);
        if (!codes) {
            return fallback;
        }
        NoticeEvents read;
        for (const std::string& code : *codes) {
            if (const auto event = noticeEventFromCode(code)) {
                read.insert(*event);
            }
        }
        return read;
    };

    auto& webhook = settings.webhook;
    webhook.on = flag(kWebhookOn, webhook.on);
    webhook.channel.address = text(kWebhookAddress).value_or(webhook.channel.address);
    webhook.channel.bodyTemplate = text(kWebhookTemplate).value_or(webhook.channel.bodyTemplate);
    webhook.events = events(kWebhookEvents, webhook.events);

    auto& telegram = settings.telegram;
    telegram.on = flag(kTelegramOn, telegram.on);
    telegram.channel.apiBase = text(kTelegramApiBase).value_or(telegram.channel.apiBase);
    telegram.channel.botToken = text(kTelegramToken).value_or(telegram.channel.botToken);
    telegram.channel.chatId = text(kTelegramChatId).value_or(telegram.channel.chatId);
    telegram.events = events(kTelegramEvents, telegram.events);

    auto& mail = settings.mail;
    mail.on = flag(kMailOn, mail.on);
    mail.channel.server = text(kMailServer).value_or(mail.channel.server);
    // Port 0, or a number above 65535, keeps the default port.
    mail.channel.port = number(kMailPort, 1, 65535).value_or(mail.channel.port);
    const QString tls = m_file.value(kMailTls).toString().trimmed().toLower();
    // A missing or unknown word matches no row and leaves the default mode.
    for (const auto& [mode, word] : kTlsModes) {
        if (tls == QLatin1String(word)) {
            mail.channel.tls = mode;
        }
    }
    mail.channel.user = text(kMailUser).value_or(mail.channel.user);
    mail.channel.password = text(kMailPassword).value_or(mail.channel.password);
    mail.channel.sender = text(kMailSender).value_or(mail.channel.sender);
    // A stored but empty list stands; the default recipients apply only when the key is absent.
    mail.channel.recipients = list(kMailRecipients).value_or(mail.channel.recipients);
    mail.events = events(kMailEvents, mail.events);

    // From one minute to a whole day, 1440 minutes.
    settings.connectionLostMinutes =
        number(kConnectionLostMinutes, 1, 24 * 60).value_or(settings.connectionLostMinutes);
    // 0 is midnight and valid, 1439 is 23:59.
    settings.summaryMinute = number(kSummaryMinute, 0, 24 * 60 - 1).value_or(settings.summaryMinute);
    return settings;
}

void Preferences::setNotificationChannels(const NotificationSettings& settings)
{
    // Writes every key that notificationChannels() reads, also for channels that are off, so
    // switching one off keeps its details for later. A new field needs a line in both methods.
    const auto& webhook = settings.webhook;
    m_file.setValue(kWebhookOn, webhook.on);
    // toQString() is the counterpart of fromQString() in text() and list(); changing the
    // conversion on one side only would garble stored texts.
    m_file.setValue(kWebhookAddress, toQString(webhook.channel.address));
    m_file.setValue(kWebhookTemplate, toQString(webhook.channel.bodyTemplate));
    m_file.setValue(kWebhookEvents, eventCodes(webhook.events));
    const auto& telegram = settings.telegram;
    m_file.setValue(kTelegramOn, telegram.on);
    m_file.setValue(kTelegramApiBase, toQString(telegram.channel.apiBase));
    m_file.setValue(kTelegramToken, toQString(telegram.channel.botToken));
    m_file.setValue(kTelegramChatId, toQString(telegram.channel.chatId));
    m_file.setValue(kTelegramEvents, eventCodes(telegram.events));
    const auto& mail = settings.mail;
    m_file.setValue(kMailOn, mail.on);
    m_file.setValue(kMailServer, toQString(mail.channel.server));
    m_file.setValue(kMailPort, mail.channel.port);
    m_file.setValue(kMailTls, QString::fromLatin1(tlsWord(mail.channel.tls)));
    m_file.setValue(kMailUser, toQString(mail.channel.user));
    m_file.setValue(kMailPassword, toQString(mail.channel.password));
    m_file.setValue(kMailSender, toQString(mail.channel.sender));
    m_file.setValue(kMailRecipients, commaList(mail.channel.recipients));
    m_file.setValue(kMailEvents, eventCodes(mail.events));
    m_file.setValue(kConnectionLostMinutes, settings.connectionLostMinutes);
    m_file.setValue(kSummaryMinute, settings.summaryMinute);
    // Saved once for the whole set rather than after each key.
    save();
}

} // namespace tavrel
