#include "core/gbk.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

struct Row {
    std::string input;
    std::string expected;
};

TEST(Utf8ToGbk, ConvertsOrReplacesEveryCharacter)
{
    const std::vector<Row> rows = {
        {"", ""},
        {"abc 123", "abc 123"},
        {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xC4\xE3\xBA\xC3"}, // 你好
        {"\xE3\x80\x80", "\xA1\xA1"},                     // full-width space
        {"\xE2\x82\xAC", "\x80"},                         // the euro sign of code page 936
        {std::string("a\0b", 3), std::string("a\0b", 3)}, // zero bytes pass through
        {"\xF0\x9F\x98\x80x", "?x"},                      // not in GBK
        {"\xEA\xB0\x80", "?"},                            // Hangul, not in GBK
        {"\xE4\xBD", "?"},                                // truncated at the end
        {"\xE4\xBDx", "?x"},                              // truncated by an ASCII byte
        {"\xE4\xBD\xE5\xA5\xBD", "?\xBA\xC3"},            // truncated by the next character
        {"\xBDx", "?x"},                                  // stray continuation byte
        {"\xC0\x80", "??"},                               // overlong NUL
        {"\xE0\x80\xAF", "???"},                          // overlong '/'
        {"\xED\xA0\x80", "???"},                          // UTF-16 surrogate
        {"\xF4\x90\x80\x80", "????"},                     // beyond U+10FFFF
        {"\xFF\xFE", "??"},                               // never valid in UTF-8
    };
    for (const auto& row : rows) {
        EXPECT_EQ(utf8ToGbk(row.input), row.expected) << QByteArray::fromStdString(row.input).toHex().toStdString();
    }
}

TEST(GbkToUtf8, ConvertsOrReplacesEveryCharacter)
{
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<Row> rows = {
        {"", ""},
        {"abc", "abc"},
        {"\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD"},
        {"\x80", "\xE2\x82\xAC"},
        {"\x80z", "\xE2\x82\xACz"},
        {"\xC4", replacement}, // lead byte at the end
        {"\xC4"
         "1\xBA\xC3",
         replacement + "1\xE5\xA5\xBD"}, // 0x31 is no trail byte: resync at it
        {"\xFF", replacement},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(gbkToUtf8(row.input), row.expected) << QByteArray::fromStdString(row.input).toHex().toStdString();
    }
}

TEST(GbkBoundary, RoundTripsThroughQString)
{
    const std::string text = gbk("岚桉_奇林王国 4.3 【地图】");
    EXPECT_EQ(toQString(text), QStringLiteral(u"岚桉_奇林王国 4.3 【地图】"));
    EXPECT_EQ(fromQString(toQString(text)), text);
    EXPECT_EQ(fromQString(QString()), "");
    // A lone surrogate in a QString cannot be encoded and must not break the conversion.
    EXPECT_EQ(fromQString(QString(QChar(0xD800)) + QStringLiteral("a")), "?a");
}

} // namespace
} // namespace tavrel
