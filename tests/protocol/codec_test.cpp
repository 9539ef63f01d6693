/*
 * Tests the conversions between bytes, hex text and numbers in other radixes, and the search for
 * text between two markers. Most tests walk a table of inputs and expected results and print the
 * row that fails. The closing test runs random input through the conversions and compares them
 * with one another. A common rule is that bad input gives a defined result, such as a zero digit
 * or an empty text, and does not throw.
 */
#include "core/gbk.h"
#include "protocol/codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tavrel::codec {
namespace {

std::string allByteValues()
{
    std::string bytes;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

TEST(HexCodec, BytesToHexAndBack)
{
    // The length is given so that the literal is taken as exactly two bytes. Texts with a zero
    // byte need this, or they would stop there.
    EXPECT_EQ(bytesToHex(std::string("\x09\xAF", 2)), "09AF");
    EXPECT_EQ(bytesToHex(""), "");
    EXPECT_EQ(bytesToHex(std::string(1, '\0')), "00");

    const std::string all = allByteValues();
    const std::string hex = bytesToHex(all);
    ASSERT_EQ(hex.size(), 512U);
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    // Byte 252 starts at digit 2 * 252 = 504, so the last eight digits are the bytes FC to FF.
    EXPECT_EQ(hex.substr(504), "FCFDFEFF");
    EXPECT_EQ(hexToBytes(hex), all);
}

TEST(HexCodec, HexToBytesToleratesAnyText)
{
    struct Row {
        std::string hex;
        std::string bytes;
    };
    // Characters are taken in pairs and a bad one counts as the digit 0 in its place. "0 1-" is
    // read as "0 " and "1-", which gives the bytes 00 and 10.
    const std::vector<Row> rows = {
        {"09af", std::string("\x09\xAF", 2)},
        {"09AF", std::string("\x09\xAF", 2)},
        {"ABC", "\xAB"}, // odd last character ignored
        {"A", ""},
        {"", ""},
        {"G1", "\x01"}, // a non-hex character reads as 0
        {"zz", std::string(1, '\0')},
        {"\xC4\xE3", std::string(1, '\0')},
        {"0 1-", std::string("\0\x10", 2)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(hexToBytes(row.hex), row.bytes) << row.hex;
    }
}

TEST(HexCodec, HexToNumber)
{
    EXPECT_EQ(hexToNumber("FF"), 255);
    EXPECT_EQ(hexToNumber("ff"), 255);
    EXPECT_EQ(hexToNumber("0000000A"), 10);
    // The result is wider than 32 bits, so eight F digits are a large positive number and not -1.
    EXPECT_EQ(hexToNumber("FFFFFFFF"), 4294967295LL);
    EXPECT_EQ(hexToNumber(""), 0);
    EXPECT_EQ(hexToNumber("1G"), 16); // a non-hex character counts as 0
    EXPECT_EQ(hexToNumber("7FFFFFFFFFFFFFFF"), INT64_MAX);
    // Longer texts must not be undefined behaviour; they keep the low 64 bits.
    EXPECT_EQ(hexToNumber("1" + std::string(16, '0') + "5"), 5);
}

TEST(AccountHex, LowThirtyTwoBitsAsEightDigits)
{
    struct Row {
        std::string account;
        std::string hex;
    };
    // The number is reduced modulo 2^32: 4294967306 - 4294967296 = 10. Reading stops at the first
    // character that does not belong to the number, and a text without digits counts as 0.
    const std::vector<Row> rows = {
        {"10", "0000000A"},
        {"", "00000000"},
        {"0", "00000000"},
        {"123456789", "075BCD15"},
        {"4294967295", "FFFFFFFF"},
        {"4294967296", "00000000"},           // 2^32
        {"4294967306", "0000000A"},           // 2^32 + 10
        {"18446744073709551626", "0000000A"}, // 2^64 + 10, beyond 64 bits too
        {std::string(400, '9'), "FFFFFFFF"},  // 10^400 - 1 is -1 modulo 2^32
        {"10.9", "0000000A"},                 // fraction cut off
        {"  10", "0000000A"},
        {"10abc", "0000000A"},
        {"abc", "00000000"},
        {"-1", "FFFFFFFF"},
        {"\xC4\xE3", "00000000"},
    };
    for (const auto& row : rows) {
        // Cut to 30 characters so that a failure in the row of 400 nines stays readable.
        EXPECT_EQ(accountHex(row.account), row.hex) << row.account.substr(0, 30);
    }
}

TEST(ConvertRadix, ConvertsBetweenRadixes)
{
    struct Row {
        std::string text;
        int from;
        int to;
        std::string expected;
    };
    // In GBK a full-width character is A3 followed by the ASCII code plus 80 hex, so A3 C6 stands
    // for F (46 hex) and A3 B2 for 2 (32 hex).
    const std::string fullWidthFf = "\xA3\xC6\xA3\xE6";             // full-width "Ff"
    const std::string fullWidthDigits = "\xA3\xB2\xA3\xB5\xA3\xB5"; // full-width "255"
    // Radixes from 2 to 36 are valid, and an invalid radix or digit gives an empty text. An empty
    // input counts as 0 unless both radixes are equal; then the text is only normalised, not
    // calculated. This is why 9007199254740993, which is 2^53 + 1 and does not fit a double
    // exactly, comes back unchanged.
    const std::vector<Row> rows = {
        {"FF", 16, 10, "255"},
        {"255", 10, 16, "FF"},
        {"ff", 16, 10, "255"},
        {"0", 16, 10, "0"},
        {"", 16, 10, "0"},
        {"0000", 16, 10, "0"}, // no leading zeros
        {"000D", 16, 10, "13"},
        {"1G", 16, 10, ""},
        {"ff", 16, 16, "FF"},
        {"00ff", 16, 16, "00FF"}, // same radix: the normalised text as it is
        {"", 16, 16, ""},
        {"FF", 1, 10, ""},
        {"FF", 37, 10, ""},
        {"FF", 16, 1, ""},
        {"FF", 16, 37, ""},
        {"FF", -16, 10, ""},
        {"2", 2, 10, ""},
        {"101", 2, 10, "5"},
        {"35", 10, 36, "Z"},
        {"36", 10, 36, "10"},
        {"zz", 36, 10, "1295"},
        {"4294967295", 10, 16, "FFFFFFFF"},
        {"FFFFFFFF", 16, 10, "4294967295"},
        {"9007199254740993", 10, 10, "9007199254740993"},
        {fullWidthFf, 16, 10, "255"},
        {fullWidthDigits, 10, 16, "FF"},
        {fullWidthDigits, 10, 10, "255"},
        {"-5", 10, 16, ""},
        {" 5", 10, 16, ""},
        {"1.5", 10, 16, ""},
        {"\xC4\xE3", 16, 10, ""},
        {"\xA3", 16, 10, ""}, // a lone lead byte
    };
    for (const auto& row : rows) {
        EXPECT_EQ(convertRadix(row.text, row.from, row.to), row.expected)
            << row.text << " " << row.from << "->" << row.to;
    }
}

TEST(ConvertRadix, HugeInputsStayBounded)
{
    // 10^300 still fits in a double; its hex form is long but finite.
    const std::string big = "1" + std::string(300, '0');
    EXPECT_FALSE(convertRadix(big, 10, 16).empty());
    // 36^1000 does not: the value cannot be represented and the conversion fails.
    EXPECT_EQ(convertRadix(std::string(1000, 'Z'), 36, 2), "");
}

TEST(HexField, PadsOrKeepsTheLowDigits)
{
    EXPECT_EQ(hexField("13", 4), "000D");
    EXPECT_EQ(hexField("4294967295", 8), "FFFFFFFF");
    EXPECT_EQ(hexField("0", 4), "0000");
    EXPECT_EQ(hexField("", 4), "0000");
    // 65536 is 10000 in hex, and its low four digits are zeros. A text that cannot be converted
    // also gives zeros, so a caller cannot tell these cases from a real 0.
    EXPECT_EQ(hexField("65536", 4), "0000"); // too wide for two bytes: the field stays 4 digits
    EXPECT_EQ(hexField("x", 4), "0000");
    EXPECT_EQ(hexField("13", 0), "");
    EXPECT_EQ(hexField("13", -2), "");
}

TEST(TextBetweenFrom, MarkersStartAndCase)
{
    // Within a marker this text stands for a double quote, so the first two rows of the table
    // search for the same thing.
    const std::string quote = gbk("#引号");
    struct Row {
        std::string text, left, right;
        long long start;
        bool caseSensitive;
        std::string expected;
    };
    // start counts from 1, and values below that mean the beginning. With 2 the search begins
    // after the first "<", so the first "<b>" no longer matches and "two" is found. An empty left
    // marker matches at the start, while an empty right marker gives nothing.
    const std::vector<Row> rows = {
        {R"(<a name="x1">)", "name=" + quote, quote, 0, false, "x1"},
        {R"(<a name="x1">)", "name=\"", "\"", 0, false, "x1"},
        {"<B>bold</b>", "<b>", "</B>", 0, false, "bold"},
        {"<B>bold</b>", "<b>", "</B>", 0, true, ""},
        {"<b>one</b><b>two</b>", "<b>", "</b>", 1, false, "one"},
        {"<b>one</b><b>two</b>", "<b>", "</b>", 2, false, "two"},
        {"<b>one</b><b>two</b>", "<b>", "</b>", -7, false, "one"},
        {"<b>one</b><b>two</b>", "<b>", "</b>", 99, false, ""},
        {"<b>one", "<b>", "</b>", 0, false, ""},
        {"one</b>", "<b>", "</b>", 0, false, ""},
        {"<b></b>", "<b>", "</b>", 0, false, ""},
        {"", "<b>", "</b>", 0, false, ""},
        {"abc", "", "c", 0, false, "ab"},
        {"abc", "a", "", 0, false, ""},
        // The marker's trail-byte letters are not folded: C5 61 does not match C5 41.
        {"\xC5\x41x;", "\xC5\x61", ";", 0, false, ""},
        {"\xC5\x61x;", "\xC5\x61", ";", 0, false, "x"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(textBetweenFrom(row.text, row.left, row.right, row.start, row.caseSensitive), row.expected)
            << row.text << " from " << row.start;
    }
    // The searched text itself is not rewritten: a literal "#引号" in it is not a quote.
    EXPECT_EQ(textBetweenFrom("[" + quote + "]", "[", "]"), quote);
    // As a marker the text means a double quote, and the only one is the last character. No second
    // quote follows to close it, so nothing is found.
    EXPECT_EQ(textBetweenFrom("[" + quote + "x\"", quote, "\""), "");
}

TEST(CodecProperties, RandomInputsRoundTripOrFailCleanly)
{
    // The fixed seed gives the same generator sequence in each run, so a reported round can be
    // repeated.
    std::mt19937 generator(2238);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 69, so the empty text and both odd and even lengths occur.
        std::string bytes(static_cast<size_t>(round % 70), '\0');
        for (char& b : bytes) {
            b = static_cast<char>(byte(generator));
        }
        ASSERT_EQ(hexToBytes(bytesToHex(bytes)), bytes) << round;
        // Garbage never crashes: any text is some bytes, and some radix conversion or nothing.
        EXPECT_EQ(hexToBytes(bytes).size(), bytes.size() / 2);
        // Gives radixes from -1 to 38, so values just outside 2 to 36 on both sides are tried as
        // well.
        const int from = byte(generator) % 40 - 1;
        const int to = byte(generator) % 40 - 1;
        const std::string converted = convertRadix(bytes, from, to);
        // A base 36 digit needs at most six binary digits, since 2^6 = 64 is more than 36. The
        // extra 1 allows for the "0" that an empty text turns into.
        EXPECT_LE(converted.size(), bytes.size() * 6 + 1);
        EXPECT_EQ(accountHex(bytes).size(), 8U);

        // The generator yields 32 random bits, so the whole range of the type can occur, including
        // values with the top bit set.
        const std::uint32_t value = static_cast<std::uint32_t>(generator());
        const std::string hex = convertRadix(std::to_string(value), 10, 16);
        ASSERT_EQ(hexToNumber(hex), value) << value;
        ASSERT_EQ(convertRadix(hex, 16, 10), std::to_string(value));
        // Two separate ways to the same eight digits: one reduces modulo 2^32, the other converts
        // and pads. Up to 4294967295 they have to agree.
        ASSERT_EQ(accountHex(std::to_string(value)), hexField(std::to_string(value), 8));
    }
}

} // namespace
} // namespace tavrel::codec
