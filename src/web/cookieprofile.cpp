/*
 * Stores the lasting cookies of one account in a JSON file, in a directory meant for the current
 * user alone. save filters what a jar holds and writes it, load reads it back and sets an
 * unreadable format aside, and both tighten permissions they find too wide. Problems come back as
 * text for the user, where an empty text means there is nothing to report. Objects are obtained
 * through of, which checks the account first.
 */
#include "web/cookieprofile.h"

#include "core/gbk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <ctime>
#include <optional>

namespace tavrel {

namespace {

// A directory needs the execute bit to be entered, which the file's set leaves out.
constexpr QFileDevice::Permissions kPrivateDirectory = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                       QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kPrivateFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
// Everything beyond owner and current user; a path whose permissions share no bit with this mask
// needs no tightening.
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                             QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
constexpr int kFormat = 1;

std::string local(const QString& path)
{
    return fromQString(QDir::toNativeSeparators(path));
}

QJsonObject toJson(const BrowserCookie& cookie)
{
    // JSON numbers are doubles here, which hold whole seconds exactly up to 2 to the power of 53.
    return QJsonObject{{"domain", QString::fromStdString(cookie.domain)},
                       {"path", QString::fromStdString(cookie.path)},
                       {"name", QString::fromStdString(cookie.name)},
                       {"value", QString::fromStdString(cookie.value)},
                       {"secure", cookie.secure},
                       {"httpOnly", cookie.httpOnly},
                       {"expiry", static_cast<double>(cookie.expiry)}};
}

std::optional<BrowserCookie> fromJson(const QJsonValue& value)
{
    // A value that is not an object turns into an empty one and fails the first check below.
    const QJsonObject object = value.toObject();
    for (const char* key : {"domain", "path", "name", "value"}) {
        if (!object.value(QLatin1String(key)).isString()) {
            return std::nullopt;
        }
    }
    // Types are checked first because the conversions below fall back to defaults: a missing
    // expiry would read as 0 and pass for a session cookie.
    if (!object.value("expiry").isDouble() || !object.value("secure").isBool() || !object.value("httpOnly").isBool()) {
        return std::nullopt;
    }
    BrowserCookie cookie;
    cookie.domain = object.value("domain").toString().toStdString();
    cookie.path = object.value("path").toString().toStdString();
    cookie.name = object.value("name").toString().toStdString();
    cookie.value = object.value("value").toString().toStdString();
    cookie.secure = object.value("secure").toBool();
    cookie.httpOnly = object.value("httpOnly").toBool();
    cookie.expiry = static_cast<std::int64_t>(object.value("expiry").toDouble());
    if (cookie.domain.empty() || cookie.name.empty()) {
        return std::nullopt;
    }
    return cookie;
}

} // namespace

std::optional<CookieProfile> CookieProfile::of(const QString& workDir, const std::string& account)
{
    // The account becomes a directory name, so allowing digits only keeps separators and dots out
    // of the path. Account 12345 gets accounts/12345/browser under workDir. The empty check is
    // needed because all_of is true for an empty string.
    if (workDir.isEmpty() || account.empty() || account.size() > 20 ||
        !std::all_of(account.begin(), account.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return CookieProfile(
        workDir + QStringLiteral("/accounts/") + QString::fromStdString(account) + QStringLiteral("/browser"), account);
}

CookieProfile::CookieProfile(QString directory, std::string account)
    : m_directory(std::move(directory)), m_account(std::move(account))
{
}

QString CookieProfile::filePath() const
{
    return m_directory + QStringLiteral("/cookies.json");
}

bool CookieProfile::exists() const
{
    return QFileInfo::exists(filePath());
}

std::string CookieProfile::makePrivate() const
{
    std::string note;
    // The note is set only when permissions were really changed. Directory and file produce the
    // same text, so the user gets one message even if both were open.
    const auto tighten = [&note, this](const QString& path, QFileDevice::Permissions wanted) {
        if ((QFile::permissions(path) & kOthers) == 0) {
            return;
        }
        if (QFile::setPermissions(path, wanted)) {
            note = gbk("账号 ") + m_account + gbk(" 的浏览器资料曾对其他用户可见，已改为仅本用户可用：") +
                   local(m_directory);
        }
    };
    // The directory comes first: once it is closed, others can no longer reach the file inside by
    // its path.
    tighten(m_directory, kPrivateDirectory);
    if (QFileInfo::exists(filePath())) {
        tighten(filePath(), kPrivateFile);
    }
    return note;
}

CookieProfile::Loaded CookieProfile::load() const
{
    Loaded loaded;
    // No file is the normal state of an account that has nothing saved, so there is no note.
    if (!QFileInfo::exists(filePath())) {
        return loaded;
    }
    loaded.note = makePrivate();
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        // Replaces a note from makePrivate, as the user has to act on this one.
        loaded.note =
            gbk("无法读取账号 ") + m_account + gbk(" 的登录资料（") + local(filePath()) + gbk("），请手动登录");
        return loaded;
    }
    QJsonParseError error{};
    // At most 4 MiB are read. A longer file is cut there, which as a rule breaks the JSON, and it
    // is then treated as damaged.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(4 * 1024 * 1024), &error);
    // Closed before the rename further down, which Windows refuses for an open file.
    file.close();
    const QJsonObject root = document.object();
    // toInt gives 0 for a missing or non-numeric format, which never equals kFormat.
    bool sound = error.error == QJsonParseError::NoError && root.value("format").toInt() == kFormat &&
                 root.value("cookies").isArray();
    if (sound) {
        for (const QJsonValue& each : root.value("cookies").toArray()) {
            const auto cookie = fromJson(each);
            if (!cookie) {
                // One bad entry condemns the whole file, so a partly restored sign-in is never
                // returned; the entries already read are cleared below.
                sound = false;
                break;
            }
            loaded.cookies.push_back(*cookie);
        }
    }
    if (!sound) {
        loaded.cookies.clear();
        // Moved aside instead of deleted, so the content can still be looked at. The time in the
        // name keeps it apart from earlier damaged files, and the next load no longer finds the
        // file under its usual name.
        const QString aside = filePath() + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QFile::rename(filePath(), aside);
        loaded.note = gbk("账号 ") + m_account + gbk(" 的登录资料已损坏，已移到 ") + local(aside) + gbk("，请手动登录");
        return loaded;
    }
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    // Cookies may have run out since they were saved. Those with expiry 0 are left in, as in
    // CookieJar::cookies.
    std::erase_if(loaded.cookies,
                  [now](const BrowserCookie& cookie) { return cookie.expiry != 0 && cookie.expiry < now; });
    return loaded;
}

std::string CookieProfile::save(const CookieJar& jar) const
{
    QJsonArray kept;
    for (const BrowserCookie& cookie : jar.cookies()) {
        // Session cookies are not meant to outlive the session, so only those with an expiry are
        // written.
        if (cookie.expiry != 0) {
            kept.append(toJson(cookie));
        }
    }
    // Any profile saved earlier is deleted too, so the next load does not bring back an older
    // sign-in.
    if (kept.isEmpty()) {
        // A sign-in the platform did not remember leaves nothing to keep.
        return remove();
    }
    const auto failed = [this](const QString& why) {
        return gbk("无法保存账号 ") + m_account + gbk(" 的登录资料（") + local(m_directory) + gbk("）：") +
               fromQString(why) + gbk("；下次请手动登录");
    };
    // Taken before mkpath, after which the directory exists in either case. Only one that was
    // there before can have been open to others and deserve a note.
    const bool existed = QFileInfo::exists(m_directory);
    if (!QDir().mkpath(m_directory)) {
        return failed(QStringLiteral("无法创建目录"));
    }
    // The directory above holds the account's number only; the profile itself is private.
    std::string note;
    if (existed) {
        note = makePrivate();
    } else {
        QFile::setPermissions(m_directory, kPrivateDirectory);
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed save leaves
    // the previous profile intact.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        return failed(file.errorString());
    }
    // Set before the first byte is written, so the cookie values do not pass through a file with
    // wider permissions.
    file.setPermissions(kPrivateFile);
    file.write(QJsonDocument(QJsonObject{{"format", kFormat}, {"cookies", kept}}).toJson(QJsonDocument::Compact));
    // The result of write is not looked at because QSaveFile remembers a write error and commit
    // then fails.
    if (!file.commit()) {
        return failed(file.errorString());
    }
    QFile::setPermissions(filePath(), kPrivateFile);
    return note;
}

std::string CookieProfile::remove() const
{
    // A directory that does not exist counts as removed. The rmdir below works on the parent,
    // accounts/12345 in the example of account 12345, and refuses a directory that still holds
    // something, so other data of the account stays.
    if (!QFileInfo::exists(m_directory) || QDir(m_directory).removeRecursively()) {
        // The account's own directory goes too once nothing else is in it.
        QDir().rmdir(QFileInfo(m_directory).path());
        return {};
    }
    return gbk("无法删除账号 ") + m_account + gbk(" 的浏览器资料：") + local(m_directory);
}

} // namespace tavrel
