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

// A cookie store: every transfer of a web client is bound to its store, so cookies that responses
// set are sent with later requests (the HTTP library honours path, domain and expiry). The sign-in
// mirrors every cookie the embedded browser receives into a store of its own, and each account
// gets a copy of it: two accounts never share a cookie. Thread-safe. Values are secrets: they are
// never logged.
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
    // Every cookie held that has not expired, with its value.
    std::vector<BrowserCookie> cookies() const;
    // "domain path name" of every cookie held (no values), for diagnostics and tests.
    std::vector<std::string> cookieKeys() const;
    // Holds exactly the cookies `other` holds now, its own gone.
    void replaceWith(const CookieJar& other);

private:
    struct Share;
    std::unique_ptr<Share> m_share;
};

} // namespace tavrel
