#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef void CURLSH;

namespace tavrel {

// A cookie as the embedded browser reports it.
struct BrowserCookie {
    std::string domain; // a leading "." makes it a domain cookie; otherwise host-only
    std::string path;
    std::string name;
    std::string value;
    bool secure = false;
    bool httpOnly = false;
    std::int64_t expiry = 0; // seconds since 1970; 0 for a session cookie
};

// The one cookie store of the process: every transfer is bound to it, so cookies that responses
// set are sent with later requests (the HTTP library honours path, domain and expiry), and every
// cookie the embedded browser receives is mirrored into it. Thread-safe. Values are secrets: they
// are never logged.
class CookieJar {
public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // The handle transfers bind to (valid for the life of the jar).
    CURLSH* share() const;

    // Stores or replaces the browser's cookie; one with a tab or line break in a field is refused.
    bool setCookie(const BrowserCookie& cookie);
    // Forgets the cookie with this domain, path and name.
    void removeCookie(const std::string& domain, const std::string& path, const std::string& name);
    // "domain path name" of every cookie held (no values), for diagnostics and tests.
    std::vector<std::string> cookieKeys() const;

private:
    struct Share;
    std::unique_ptr<Share> m_share;
};

} // namespace tavrel
