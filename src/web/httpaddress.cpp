/*
 * Takes web addresses apart and completes header texts for a request, without any state. pathOf
 * and portOf both build on hostOf, so all three agree on where the host lies. Positions from the
 * text functions count from 1, and a result below 1 means not found, which explains the +1 and -1
 * in the length sums.
 */
#include "web/httpaddress.h"

#include "core/text.h"

namespace tavrel::http {

namespace {

constexpr std::string_view kScheme = "http://";
constexpr std::string_view kDefaultAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
constexpr std::string_view kDefaultLanguage = "Accept-Language: zh-cn\r\n";
constexpr std::string_view kFormContentType = "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr size_t kHeaderBuffer = 1024;

// The header names are sought with their colon, so "Accept: " is not found in an "Accept-Language:
// " line.
bool containsIgnoringCase(std::string_view text, std::string_view sought)
{
    return text::find(text, sought, 1, text::Case::Ignore) > 0;
}

} // namespace

std::string hostOf(std::string_view url, bool keepPort)
{
    const long long scheme = text::find(url, kScheme);
    const long long start = scheme > 0 ? scheme + static_cast<long long>(kScheme.size()) : 1;
    const long long slash = text::find(url, "/", start);
    // Without a slash the end lies one past the last byte: "shop" has size 4 and end 5, which
    // gives length 4.
    const long long end = slash > 0 ? slash : static_cast<long long>(url.size()) + 1;
    std::string host = text::mid(url, start, end - start);
    if (!keepPort) {
        const long long colon = text::find(host, ":");
        if (colon > 0) {
            host = text::left(host, colon - 1);
        }
    }
    return text::toLower(host);
}

std::string pathOf(std::string_view url)
{
    const std::string host = hostOf(url);
    long long from = 1;
    if (!host.empty()) {
        // Starting at the host skips the slashes of the scheme. The case is ignored because hostOf
        // returns lower case while the address may not be.
        from = text::find(url, host, 1, text::Case::Ignore);
        if (from < 1) {
            return "/";
        }
    }
    const long long slash = text::find(url, "/", from);
    if (slash < 1) {
        return "/";
    }
    return text::mid(url, slash, static_cast<long long>(url.size()) - slash + 1);
}

long long portOf(std::string_view url)
{
    const std::string host = hostOf(url, true);
    const long long colon = text::find(host, ":");
    if (colon < 1) {
        return 80;
    }
    // For "shop:8080" the colon is at 5 and the size is 9, so the 4 bytes from 6 are read. The
    // range is left for the caller to check.
    return text::numberOfText(text::mid(host, colon + 1, static_cast<long long>(host.size()) - colon));
}

Method methodOf(std::string_view method)
{
    if (method.empty() || text::toUpper(method) == "GET") {
        return Method::Get;
    }
    if (text::toUpper(method) == "POST") {
        return Method::Post;
    }
    return Method::Unsupported;
}

std::string completeHeaders(std::string_view url, std::string_view extraHeaders, Method method,
                            std::string_view postData)
{
    // Lines are appended directly, so the caller's text must be empty or end with CRLF.
    std::string headers(extraHeaders);
    if (!containsIgnoringCase(headers, "Accept: ")) {
        headers += kDefaultAccept;
    }
    if (!containsIgnoringCase(headers, "Referer: ")) {
        headers += "Referer: ";
        headers += url;
        headers += "\r\n";
    }
    if (!containsIgnoringCase(headers, "Accept-Language: ")) {
        headers += kDefaultLanguage;
    }
    if (method == Method::Post && !postData.empty()) {
        if (!containsIgnoringCase(headers, "Content-Type: ")) {
            headers += kFormContentType;
        }
        // The length is in bytes of the data as it is sent.
        headers += "Content-Length: " + std::to_string(postData.size()) + "\r\n";
    }
    return headers;
}

std::string fitReceivedHeaders(std::string headers)
{
    // 1,023 bytes still fit beside the terminator; 1,024 do not.
    if (headers.size() >= kHeaderBuffer) {
        return std::string(kHeaderBuffer, ' ');
    }
    return headers;
}

std::string escapeUnsafeBytes(std::string_view text, bool escapeFragment)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // A plain char may be negative from 0x80 up, which would break both the comparison and the
        // digit index. Byte 0xD6 gives digits 13 and 6, "%D6". A "%" is kept, so text that is
        // already escaped does not change.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || (escapeFragment && c == '#')) {
            escaped += '%';
            escaped += digits[byte >> 4];
            escaped += digits[byte & 0x0F];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace tavrel::http
