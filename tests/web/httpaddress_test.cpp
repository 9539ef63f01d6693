/*
 * Pins down how addresses are split and request headers completed, with string functions alone and
 * no network. Header blocks are compared whole, so order matters too: the caller's lines, then the
 * absent defaults in the order Accept, Referer, Accept-Language, and for a POST with data the type
 * and length.
 */
#include "web/httpaddress.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel::http {
namespace {

TEST(HttpAddress, HostPathAndPortFollowTheUrlRules)
{
    struct Case {
        std::string url;
        std::string host;
        std::string hostWithPort;
        std::string path;
        long long port;
    };
    const Case cases[] = {
        {"http://Game.Example.com/cgi-bin/x?a=1", "game.example.com", "game.example.com", "/cgi-bin/x?a=1", 80},
        {"game.example.com/cgi-bin/vip_summer?cmd=2", "game.example.com", "game.example.com",
         "/cgi-bin/vip_summer?cmd=2", 80},
        {"http://host:8080/a/b", "host", "host:8080", "/a/b", 8080},
        {"http://HOST:8080", "host", "host:8080", "/", 8080},
        {"host", "host", "host", "/", 80},
        {"http://host:abc/x", "host", "host:abc", "/x", 0},
        {"http://host:/x", "host", "host:", "/x", 0},
        {"HTTP://host/x", "http", "http:", "//host/x", 0}, // the prefix is matched with its case
        {"http://127.0.0.1:45123/fcgi-bin/login2?platfrom_src=2", "127.0.0.1", "127.0.0.1:45123",
         "/fcgi-bin/login2?platfrom_src=2", 45123},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostOf(c.url), c.host) << c.url;
        EXPECT_EQ(hostOf(c.url, true), c.hostWithPort) << c.url;
        EXPECT_EQ(pathOf(c.url), c.path) << c.url;
        EXPECT_EQ(portOf(c.url), c.port) << c.url;
    }
}

TEST(HttpAddress, MethodsAreComparedWithoutCase)
{
    EXPECT_EQ(methodOf(""), Method::Get);
    EXPECT_EQ(methodOf("get"), Method::Get);
    EXPECT_EQ(methodOf("Post"), Method::Post);
    EXPECT_EQ(methodOf("PUT"), Method::Unsupported);
    // The name is not trimmed, so a trailing space makes it unsupported, while an empty name means
    // GET.
    EXPECT_EQ(methodOf("GET "), Method::Unsupported);
}

const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

TEST(HttpAddress, DefaultLinesAreAddedOnlyWhenTheirNamesAreAbsent)
{
    EXPECT_EQ(completeHeaders("host:8080/x", "", Method::Get, ""),
              kAccept + "Referer: host:8080/x\r\nAccept-Language: zh-cn\r\n");
    EXPECT_EQ(completeHeaders("u", "accept: text/html\r\n", Method::Get, ""),
              "accept: text/html\r\nReferer: u\r\nAccept-Language: zh-cn\r\n");
    // Only Accept is absent, so it follows the caller's lines, which keep their spelling and
    // order.
    EXPECT_EQ(completeHeaders("u", "REFERER: r\r\naccept-language: en\r\n", Method::Get, ""),
              "REFERER: r\r\naccept-language: en\r\n" + kAccept);
    // "Accept-Language: " is not an Accept line.
    EXPECT_EQ(completeHeaders("u", "Accept-Language: en\r\n", Method::Get, ""),
              "Accept-Language: en\r\n" + kAccept + "Referer: u\r\n");
}

TEST(HttpAddress, PostLinesDependOnTheData)
{
    const std::string defaults = kAccept + "Referer: u\r\nAccept-Language: zh-cn\r\n";
    // A POST without data gets the same lines as a GET, with no type and no length.
    EXPECT_EQ(completeHeaders("u", "", Method::Post, ""), defaults);
    // The data a=1&b=2 is 7 bytes long.
    EXPECT_EQ(completeHeaders("u", "", Method::Post, "a=1&b=2"),
              defaults + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n");
    EXPECT_EQ(completeHeaders("u", "content-type: text/plain\r\n", Method::Post, "abc"),
              "content-type: text/plain\r\n" + defaults + "Content-Length: 3\r\n");
    // A caller's length line does not stop the appended one.
    EXPECT_EQ(completeHeaders("u", "Content-Length: 3\r\n", Method::Post, "abc"),
              "Content-Length: 3\r\n" + defaults +
                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n");
    // GET ignores the data.
    EXPECT_EQ(completeHeaders("u", "", Method::Get, "abc"), defaults);
}

TEST(HttpAddress, ReceivedHeadersThatDoNotFitBecomeSpaces)
{
    // 1023 characters is the longest text kept. From 1024 on, the result is exactly 1024 spaces,
    // however long the input was.
    EXPECT_EQ(fitReceivedHeaders(std::string(1023, 'h')), std::string(1023, 'h'));
    EXPECT_EQ(fitReceivedHeaders(std::string(1024, 'h')), std::string(1024, ' '));
    EXPECT_EQ(fitReceivedHeaders(std::string(5000, 'h')), std::string(1024, ' '));
}

TEST(HttpAddress, UnsafeBytesAreEscaped)
{
    // With true, the space, the two non-ASCII bytes and the # are escaped, while the slash,
    // question mark and equals sign stay. With false, the # stays as well.
    EXPECT_EQ(escapeUnsafeBytes("/a b?x=\xC4\xE3#f", true), "/a%20b?x=%C4%E3%23f");
    EXPECT_EQ(escapeUnsafeBytes("http://h/a#f", false), "http://h/a#f");
}

} // namespace
} // namespace tavrel::http
