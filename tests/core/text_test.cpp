#include "core/gbk.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

namespace tavrel::text {
namespace {

// 0xC5 0x5B is one double-byte character whose second byte is the ASCII '['.
const std::string kBracketTrail = "\xC5\x5B";

TEST(TextCompare, OrdersByUnsignedBytesThenLength)
{
    struct Row {
        std::string a, b;
        int sign;
    };
    const std::vector<Row> cases = {
        {"", "", 0},
        {std::string(), "", 0}, // an absent text is the empty text
        {"abc", "abc", 0},
        {"abc", "abd", -1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"\xC4\xE3", "a", 1}, // unsigned: 0xC4 sorts after ASCII
        {"A", "a", -1},       // exact case
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
    };
    for (const auto& c : cases) {
        const int result = compare(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(TextFind, PositionsAndBounds)
{
    struct Row {
        std::string text, sought;
        long long start;
        Case mode;
        long long expected;
    };
    const std::string text = "abcabc";
    const std::vector<Row> cases = {
        {text, "c", 1, Case::Exact, 3},   {text, "c", 4, Case::Exact, 6},
        {text, "c", 7, Case::Exact, -1},  {text, "c", 0, Case::Exact, 3}, // below 1 counts as 1
        {text, "c", -5, Case::Exact, 3},  {text, "abc", 2, Case::Exact, 4},
        {text, "bca", 1, Case::Exact, 2}, {text, "abcabcd", 1, Case::Exact, -1}, // longer than the text
        {text, "x", 1, Case::Exact, -1},  {text, "C", 1, Case::Exact, -1},
        {text, "C", 1, Case::Ignore, 3},  {"ABC", "bC", 1, Case::Ignore, 2},
        {"a[b", "[", 1, Case::Ignore, 2}, // non-letters compare exactly either way
        {text, "", 1, Case::Exact, 1},    {text, "", 6, Case::Exact, 6},
        {text, "", 7, Case::Exact, -1},   {"", "", 1, Case::Exact, -1},
        {"", "a", 1, Case::Exact, -1},    {text, "c", LLONG_MAX, Case::Exact, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find(c.text, c.sought, c.start, c.mode), c.expected)
            << "'" << c.text << "' '" << c.sought << "' from " << c.start;
    }
}

TEST(TextFind, NeverMatchesAtTheSecondByteOfACharacter)
{
    // "x" + C5 5B + "[": the first '[' byte is inside the character, the real one is at 4.
    const std::string text = "x" + kBracketTrail + "[";
    EXPECT_EQ(find(text, "["), 4);
    EXPECT_EQ(find(kBracketTrail, "["), -1);
    // The whole character is found at its lead byte.
    EXPECT_EQ(find(text, kBracketTrail), 2);
    // A trail byte that looks like a letter is not folded when case is ignored: C5 61 is not C5 41.
    EXPECT_EQ(find("\xC5\x61", "\xC5\x41", 1, Case::Ignore), -1);
    EXPECT_EQ(find("\xC5\x41", "a", 1, Case::Ignore), -1);
    // Double-byte characters in a row: "你好" then 'C'.
    const std::string hello = gbk("你好") + "C";
    EXPECT_EQ(find(hello, "C"), 5);
    EXPECT_EQ(find(hello, gbk("好")), 3);
    EXPECT_EQ(find(hello, "\xE3\xBA"), -1); // straddles two characters
}

TEST(TextFind, ALeadByteAtTheEndDoesNotRunPastTheText)
{
    EXPECT_EQ(find("ab\xC4", "b"), 2);
    EXPECT_EQ(find("ab\xC4", "\xC4"), 3);
    EXPECT_EQ(find("\xC4", "x"), -1);
}

TEST(TextSlices, MidLeftRight)
{
    struct Row {
        std::string result, expected;
    };
    const std::vector<Row> cases = {
        {mid("abc", 3, 5), "c"}, {mid("abc", 4, 5), ""},  {mid("abc", 0, 5), ""},   {mid("abc", -1, 5), ""},
        {mid("abc", 2, 1), "b"}, {mid("abc", 1, 0), ""},  {mid("abc", 1, -3), ""},  {mid("abc", 1, LLONG_MAX), "abc"},
        {mid("", 1, 1), ""},     {left("abc", 2), "ab"},  {left("abc", 9), "abc"},  {left("abc", 0), ""},
        {left("abc", -1), ""},   {right("abc", 2), "bc"}, {right("abc", 9), "abc"}, {right("abc", 0), ""},
        {right("abc", -4), ""},  {right("", 2), ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].result, cases[i].expected) << "case " << i;
    }
}

TEST(TextReplaceAll, LeftToRightWithoutOverlap)
{
    struct Row {
        std::string text, sought, replacement;
        Case mode;
        std::string expected;
    };
    const std::vector<Row> cases = {
        {"aaaa", "aa", "b", Case::Exact, "bb"},
        {"aaa", "aa", "b", Case::Exact, "ba"},
        {"abcABC", "abc", "x", Case::Exact, "xABC"},
        {"abcABC", "abc", "x", Case::Ignore, "xx"},
        {"a-b-c", "-", "", Case::Exact, "abc"},
        {"abc", "", "x", Case::Exact, "abc"},
        {"", "a", "x", Case::Exact, ""},
        {"aXa", "a", "aa", Case::Exact, "aaXaa"}, // the replacement is not scanned again
        {"x" + kBracketTrail + "[", "[", "(", Case::Exact, "x" + kBracketTrail + "("},
        {gbk("地图") + "#" + gbk("地图"), gbk("地图"), "M", Case::Exact, "M#M"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replaceAll(c.text, c.sought, c.replacement, c.mode), c.expected) << c.text;
    }
}

TEST(TextSpacesAndCase, WholeCharactersOnly)
{
    const std::string full = "\xA1\xA1";
    EXPECT_EQ(removeAllSpaces("a b" + full + "c " + full + full + "d"), "abcd");
    EXPECT_EQ(removeAllSpaces(""), "");
    EXPECT_EQ(removeAllSpaces("   "), "");
    // 0xB0 0xA1 then 0xA1 0xC0: the middle A1 A1 straddles two characters and is kept.
    EXPECT_EQ(removeAllSpaces("\xB0\xA1\xA1\xC0"), "\xB0\xA1\xA1\xC0");
    // A trail byte of 0x20 belongs to its character.
    EXPECT_EQ(removeAllSpaces("\xC4\x20x"), "\xC4\x20x");

    EXPECT_EQ(toUpper("abZ9-" + gbk("你") + "q"), "ABZ9-" + gbk("你") + "Q");
    EXPECT_EQ(toLower("ABz9-" + gbk("你") + "Q"), "abz9-" + gbk("你") + "q");
    // Trail bytes that look like letters stay as they are.
    EXPECT_EQ(toUpper("\xC5\x61z"), "\xC5\x61Z");
    EXPECT_EQ(toLower("\xC5\x41Z"), "\xC5\x41z");
    EXPECT_EQ(toUpper("a\xC5"), "A\xC5");
}

TEST(TextNumbers, TextOfBytesAndNumbers)
{
    EXPECT_EQ(textOfBytes(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(textOfBytes("abc"), "abc");
    EXPECT_EQ(textOfBytes(std::string("\0", 1)), "");
    EXPECT_EQ(textOfBytes(""), "");

    EXPECT_EQ(textOfNumber(0), "0");
    EXPECT_EQ(textOfNumber(-42), "-42");
    EXPECT_EQ(textOfNumber(1234567890123LL), "1234567890123");
    EXPECT_EQ(textOfNumber(LLONG_MIN), "-9223372036854775808");

    struct Row {
        std::string text;
        long long expected;
    };
    const std::vector<Row> cases = {
        {"123", 123},
        {"  42abc", 42},
        {"-17", -17},
        {"+8", 8},
        {"12.9", 12},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {" - 5", 0},
        {"007", 7},
        {"9223372036854775807", LLONG_MAX},
        {"99999999999999999999999", LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN},
        {"-99999999999999999999999", LLONG_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberOfText(c.text), c.expected) << c.text;
    }
}

TEST(TextBetween, MarkerRules)
{
    struct Row {
        std::string text, start, end, expected;
    };
    const std::vector<Row> cases = {
        {"[one][two]", "[", "]", "one"},
        {"abc]", "[", "]", ""},   // no start marker, though the end occurs
        {"]x[abc", "[", "]", ""}, // end only before the start
        {"|a|b|", "|", "|", "a"}, // equal markers: first to second
        {"[]", "[", "]", ""},     // nothing in between
        {"abc", "", "c", "ab"},   // empty start matches at the beginning
        {"", "", "c", ""},
        {"[abc]", "[", "", ""}, // empty end gives nothing
        {"key=v1;key=v2;", "key=", ";", "v1"},
        {gbk("【地图】新手村【x】"), gbk("【地图】"), gbk("【"), gbk("新手村")},
        // A '[' that is only the trail byte of a character is not a marker.
        {"x" + kBracketTrail + "y[in]", "[", "]", "in"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textBetween(c.text, c.start, c.end), c.expected) << c.text;
    }
}

TEST(TextSplit, PiecesOnWholeCharacters)
{
    using Pieces = std::vector<std::string>;
    struct Row {
        std::string text, separator;
        Pieces expected;
    };
    const std::vector<Row> cases = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {"a,b,", ",", {"a", "b"}},     // trailing empty remainder dropped
        {"a,,b", ",", {"a", "", "b"}}, // empty piece between separators kept
        {",a", ",", {"", "a"}},
        {"a,,", ",", {"a", ""}},
        {"abc", ",", {"abc"}},
        {"", ",", {}},
        {",", ",", {""}},
        {"abc", "", {"abc"}},
        {"a||b||", "||", {"a", "b"}},
        {"x" + kBracketTrail + "[y", "[", {"x" + kBracketTrail, "y"}},
        {gbk("甲|乙"), "|", {gbk("甲"), gbk("乙")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.text, c.separator), c.expected) << c.text;
    }
}

// Random texts over a small alphabet full of traps (lead bytes, trail bytes that look like ASCII,
// full-width spaces) against a plain reference of the character-boundary rule.
TEST(TextProperties, RandomTextsKeepTheCharacterRules)
{
    // Qualified calls: with std::string arguments an unqualified three-argument find would be
    // std::find through argument-dependent lookup.
    const std::string alphabet = "aA[ \xA1\xC5\x5B\x80";
    std::mt19937 generator(936);
    const auto randomText = [&](size_t maxLength) {
        std::string text(std::uniform_int_distribution<size_t>(0, maxLength)(generator), 'a');
        for (char& c : text) {
            c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(generator)];
        }
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomText(12);
        const std::string sought = randomText(3);
        const long long start = std::uniform_int_distribution<long long>(-1, 14)(generator);

        long long expected = -1;
        const long long from = std::max(start, 1LL);
        if (from <= static_cast<long long>(text.size())) {
            if (sought.empty()) {
                expected = from;
            }
            for (size_t pos = static_cast<size_t>(from - 1); expected < 0 && pos + sought.size() <= text.size();
                 pos += static_cast<unsigned char>(text[pos]) >= 0x80 ? 2 : 1) {
                if (text.compare(pos, sought.size(), sought) == 0) {
                    expected = static_cast<long long>(pos) + 1;
                }
            }
        }
        ASSERT_EQ(text::find(text, sought, start), expected) << round;

        if (sought.empty()) {
            continue;
        }
        EXPECT_EQ(replaceAll(text, sought, sought), text) << round;
        // Joining the pieces gives the text back, less a separator that ended it.
        const std::vector<std::string> pieces = split(text, sought);
        std::string joined;
        for (size_t i = 0; i < pieces.size(); ++i) {
            joined += (i == 0 ? "" : sought) + pieces[i];
        }
        const long long last = [&] {
            long long at = -1;
            for (long long hit = text::find(text, sought); hit > 0;
                 hit = text::find(text, sought, hit + static_cast<long long>(sought.size()))) {
                at = hit;
            }
            return at;
        }();
        const bool endsWithSeparator =
            last > 0 && last - 1 + static_cast<long long>(sought.size()) == static_cast<long long>(text.size());
        EXPECT_EQ(endsWithSeparator ? joined + sought : joined, text) << round;
    }
}

} // namespace
} // namespace tavrel::text
