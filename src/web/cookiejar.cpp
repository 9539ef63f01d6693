/*
 * Keeps cookies inside a libcurl share handle and moves them in and out as lines of the
 * cookie-file format. Each operation borrows a short-lived easy handle bound to the share, as
 * libcurl reaches the cookies only through such a handle. The share calls back into a set of
 * mutexes, so transfers and jar calls on different threads can use one store together.
 */
#include "web/cookiejar.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace tavrel {

namespace {

// Global setup belongs to the process and not to a jar, so all jars share this flag.
std::once_flag curlInitialised;

// Tabs separate the fields of a cookie line and a line break ends it, so either one inside a field
// would shift or cut the rest.
bool hasLineBreakOrTab(const std::string& text)
{
    return text.find_first_of("\t\r\n") != std::string::npos;
}

// One cookie as a line of the Netscape cookie-file format, which carries host-only versus domain
// scope and the HttpOnly flag exactly.
std::string netscapeLine(const BrowserCookie& cookie, std::int64_t expiry)
{
    // The leading dot alone decides the scope. A secure session cookie a=b for .x.y without a path
    // becomes .x.y, TRUE, /, TRUE, 0, a, b with tabs between; for x.y the first flag is FALSE.
    const bool domainCookie = !cookie.domain.empty() && cookie.domain.front() == '.';
    std::string line = cookie.httpOnly ? "#HttpOnly_" : "";
    line += cookie.domain;
    line += domainCookie ? "\tTRUE\t" : "\tFALSE\t";
    line += cookie.path.empty() ? "/" : cookie.path;
    line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
    line += std::to_string(expiry);
    line += "\t" + cookie.name + "\t" + cookie.value;
    return line;
}

} // namespace

// The share handle together with the locks it calls back for, one mutex per kind of shared data.
// libcurl keeps this object's address as user data, so it must not move; the jar holds it on the
// heap. The requested access mode is ignored, so readers also wait for each other.
struct CookieJar::Share {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<Share*>(self)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Share*>(self)->locks[data].unlock(); }

    // Runs `use` with a short-lived easy handle bound to the share.
    template <class Use> void withHandle(Use use) const
    {
        // Without an easy handle `use` is not run, and cookies() then returns an empty list.
        CURL* easy = curl_easy_init();
        if (easy == nullptr) {
            return;
        }
        curl_easy_setopt(easy, CURLOPT_SHARE, handle);
        use(easy);
        // Also detaches the handle from the share, which cannot be freed while a handle is still
        // bound to it.
        curl_easy_cleanup(easy);
    }
};

CookieJar::CookieJar() : m_share(std::make_unique<Share>())
{
    std::call_once(curlInitialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_share->handle = curl_share_init();
    // The lock callbacks and their user data are set before any data is shared, so the share is
    // complete before a handle can bind to it.
    curl_share_setopt(m_share->handle, CURLSHOPT_LOCKFUNC, &Share::lock);
    curl_share_setopt(m_share->handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
    curl_share_setopt(m_share->handle, CURLSHOPT_USERDATA, m_share.get());
    curl_share_setopt(m_share->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(m_share->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

CookieJar::~CookieJar()
{
    // Runs before m_share is destroyed, because the cleanup itself may call the lock callbacks.
    // Transfers bound to this share must have ended by now.
    curl_share_cleanup(m_share->handle);
}

CURLSH* CookieJar::share() const
{
    return m_share->handle;
}

bool CookieJar::setCookie(const BrowserCookie& cookie)
{
    // An empty path is accepted and written as "/"; an empty domain or name is not.
    if (cookie.domain.empty() || cookie.name.empty() || hasLineBreakOrTab(cookie.domain) ||
        hasLineBreakOrTab(cookie.path) || hasLineBreakOrTab(cookie.name) || hasLineBreakOrTab(cookie.value)) {
        return false;
    }
    const std::string line = netscapeLine(cookie, cookie.expiry);
    m_share->withHandle([&](CURL* easy) { curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str()); });
    return true;
}

void CookieJar::removeCookie(const std::string& domain, const std::string& path, const std::string& name)
{
    if (domain.empty() || name.empty() || hasLineBreakOrTab(domain) || hasLineBreakOrTab(path) ||
        hasLineBreakOrTab(name)) {
        return;
    }
    // A cookie that replaces it with an expiry in the past is dropped by the store.
    BrowserCookie expired;
    expired.domain = domain;
    expired.path = path;
    expired.name = name;
    // The expiry is 1 and not 0, since 0 would mean a session cookie and store one. The scope
    // comes from the leading dot, so the domain must be written as it was for setCookie.
    const std::string line = netscapeLine(expired, 1);
    m_share->withHandle([&](CURL* easy) { curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str()); });
}

void CookieJar::replaceWith(const CookieJar& other)
{
    if (&other == this) {
        return;
    }
    // The lines are copied out and the list freed before this store is touched, so no thread holds
    // the locks of both stores and two jars copying from each other cannot deadlock.
    std::vector<std::string> lines;
    other.m_share->withHandle([&](CURL* easy) {
        curl_slist* list = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) {
            return;
        }
        for (curl_slist* item = list; item != nullptr; item = item->next) {
            lines.emplace_back(item->data);
        }
        curl_slist_free_all(list);
    });
    m_share->withHandle([&](CURL* easy) {
        // "ALL" erases the whole store, session cookies included, so only the copied lines remain.
        curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
        // The lines are in the cookie-file format the store reads back as they were.
        for (const std::string& line : lines) {
            curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
        }
    });
}

std::vector<BrowserCookie> CookieJar::cookies() const
{
    std::vector<BrowserCookie> held;
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    m_share->withHandle([&](CURL* easy) {
        curl_slist* list = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) {
            return;
        }
        for (curl_slist* item = list; item != nullptr; item = item->next) {
            // domain, tail match, path, secure, expiry, name, value
            std::array<std::string, 7> fields;
            size_t field = 0;
            // Each tab moves on to the next field, and two tabs in a row leave an empty one. A
            // cookie without a value simply leaves the last field empty.
            for (const char* c = item->data; *c != '\0' && field < fields.size(); ++c) {
                if (*c == '\t') {
                    ++field;
                } else {
                    fields[field] += *c;
                }
            }
            BrowserCookie cookie;
            cookie.expiry = std::strtoll(fields[4].c_str(), nullptr, 10);
            // An expiry of 0 is a session cookie and is kept, though it is smaller than now.
            if (cookie.expiry != 0 && cookie.expiry < now) {
                continue;
            }
            cookie.domain = fields[0];
            if (cookie.domain.starts_with("#HttpOnly_")) {
                // The prefix is 10 characters long and has to go before the dot is added below:
                // "#HttpOnly_x.y" with TRUE becomes "x.y" and then ".x.y".
                cookie.domain.erase(0, 10);
                cookie.httpOnly = true;
            }
            // The store keeps a domain cookie's domain without its leading dot, marked by the tail match.
            if (fields[1] == "TRUE" && !cookie.domain.starts_with('.')) {
                // With the dot back, netscapeLine gives the cookie the same scope when it is
                // stored again.
                cookie.domain.insert(0, 1, '.');
            }
            cookie.path = fields[2];
            cookie.secure = fields[3] == "TRUE";
            cookie.name = fields[5];
            cookie.value = fields[6];
            held.push_back(std::move(cookie));
        }
        curl_slist_free_all(list);
    });
    return held;
}

std::vector<std::string> CookieJar::cookieKeys() const
{
    std::vector<std::string> keys;
    for (const BrowserCookie& cookie : cookies()) {
        keys.push_back(cookie.domain + " " + cookie.path + " " + cookie.name);
    }
    return keys;
}

} // namespace tavrel
