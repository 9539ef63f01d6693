#pragma once

#include "web/cookiejar.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// The browser profile of one account: the cookies its browser keeps from one sign-in to the next
// (the platform's remembered sign-in among them) in "accounts/<account>/browser/cookies.json" under
// the work directory. Only cookies with an expiry are kept, as a browser keeps them. The directory
// is private to the user (0700, the file 0600): the values are secrets. Notes are GBK texts for the
// run log; they never carry a cookie value.
class CookieProfile {
public:
    // None for an account that is not a decimal number: the number names a directory.
    static std::optional<CookieProfile> of(const QString& workDir, const std::string& account);

    const QString& directory() const { return m_directory; }
    QString filePath() const;
    bool exists() const;

    struct Loaded {
        std::vector<BrowserCookie> cookies;
        // Why the profile could not be used as it was (set aside, tightened, unreadable); empty when
        // it could.
        std::string note;
    };
    // The cookies kept; a file that is not a profile is set aside beside it ("cookies.json.damaged-
    // <time>") and nothing is loaded.
    Loaded load() const;
    // Keeps the cookies of `jar` that have an expiry (none: the profile goes); the note says why they
    // could not be kept.
    std::string save(const CookieJar& jar) const;
    // The profile goes with its directory; the note says what could not be removed.
    std::string remove() const;

private:
    CookieProfile(QString directory, std::string account);
    // Makes the directory private, saying so when it was not.
    std::string makePrivate() const;

    QString m_directory;
    std::string m_account;
};

} // namespace tavrel
