#pragma once

#include <string>
#include <string_view>

// How an HTTP request is addressed and which header lines it carries. Texts are GBK.
namespace tavrel::http {

// The host part in lower case: after the first "http://" (or from the first byte), up to the
// first "/"; without its ":" and port unless `keepPort`.
std::string hostOf(std::string_view url, bool keepPort = false);
// The object path with its query: from the first "/" after the host; "/" when there is none.
std::string pathOf(std::string_view url);
// The number after the host's first ":" (leading digits, none gives 0); 80 without a ":".
long long portOf(std::string_view url);

enum class Method { Get, Post, Unsupported };
// Empty and "GET" are GET, "POST" is POST, both without regard to case; anything else is not sent.
Method methodOf(std::string_view method);

// The header text sent with a request: the caller's lines, then the default Accept, Referer and
// Accept-Language lines for those the caller did not give, then for a POST with data the form
// content type (unless given) and the body length.
std::string completeHeaders(std::string_view url, std::string_view extraHeaders, Method method,
                            std::string_view postData);

// The raw response headers as the caller receives them: when they do not fit the 1,024-byte
// buffer (terminator included), 1,024 spaces.
std::string fitReceivedHeaders(std::string headers);

// Bytes a URL may not carry as they are (controls, space, non-ASCII, and "#" when
// `escapeFragment`) written as %XX; every other byte stays.
std::string escapeUnsafeBytes(std::string_view text, bool escapeFragment);

} // namespace tavrel::http
