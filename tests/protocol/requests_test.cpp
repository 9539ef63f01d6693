/*
 * Checks the exact bytes of the requests as they leave the sender. A request is built without an
 * account; the sender fills that in from the session and passes the finished packet to a recording
 * link, whose hex text the tests compare. The gateway header is plain text rather than such a
 * packet, so it is compared directly.
 */
#include "protocol/requests.h"

#include "protocol/packetsender.h"
#include "protocolfixture.h"

#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

class RequestsTest : public ::testing::Test {
protected:
    // 123456 is 0x0001E240, the account expected in bytes 8 to 11 of the packets below.
    RequestsTest() { session.setCredentials({"123456", "", ""}); }

    // The hex text of the request as the sender puts it on the wire.
    std::string sent(Request request)
    {
        // With the timeline emptied first, at(0) is the packet of this call even when a test sends
        // several.
        link.timeline.clear();
        sender.send(std::move(request));
        return link.sends().at(0);
    }

    Session session;
    RecordingLink link;
    // Built from the session and the link, so it has to be declared after both.
    PacketSender sender{session, link};
};

TEST_F(RequestsTest, EachRequestIsItsTemplateWithTheAccount)
{
    // The expected packet in two halves, because the account sits between them: 8 bytes of header
    // before it, then 4 of param, 4 of length and the payload.
    struct Row {
        const char* what;
        Request request;
        std::string header; // template: marker, module, command
        std::string body;   // param, length, payload
    };
    // Arguments appear big-endian in the payload: the 100 of the walk is 0064, and its 13 payload
    // bytes give the length 0000000D. The two attacks and the switch share command 000B0003 and
    // differ in the first two payload bytes, 0101, 0102 and 0201.
    const std::vector<Row> rows = {
        {"enter scene", requests::enterScene(0x000D), "9527000000030003", "0000000000000002000D"},
        {"change map", requests::changeMap(0x0048, 0x4E85), "9527000000030004", "000000000000000A00484E85000000000001"},
        {"walk", requests::walk(0x0048, 100, 0xFFFF), "9527000000030005", "000000000000000D00480000020001022D0064FFFF"},
        {"say", requests::say(0x0048, gbk("你好")), "9527000000030010",
         "00000000000000080048"
         "0004C4E3BAC3"},
        {"character info", requests::characterInfo(0x0001E240), "9527000000030015", "0000001C000000040001E240"},
        {"farming start", requests::farmingStart(2054), "9527000000030025", "000000000000000400000806"},
        {"keep-alive", requests::keepAlive(), "9527000000030033", "0000000000000000"},
        {"farming end", requests::farmingEnd(), "952700000003008D", "00000071000000020801"},
        {"battle start", requests::battleStart(0x00A1), "95270000000B0001", "000000000000000901000000A100000000"},
        {"battle step", requests::battleStep(), "95270000000B0002", "000000000000000400000000"},
        {"first attack", requests::firstAttack(0x0063), "95270000000B0003", "0000000000000006010100000063"},
        {"switch to slot 2", requests::switchToSlot2(), "95270000000B0003", "0000000000000006020100000002"},
        {"further attack", requests::furtherAttack(0x012E), "95270000000B0003", "000000000000000601020000012E"},
        {"battle turn", requests::battleTurn(), "95270000000B0006", "000000000000000400000000"},
        {"make first", requests::makeFirst(4), "95270000000B000C", "00000000000000020401"},
        {"coin heal slot 1", requests::coinHeal(1), "95270000000B000F", "000000000000000C000000060102000000000001"},
        {"coin heal slot 2", requests::coinHeal(2), "95270000000B000F", "000000000000000C000000060202000000000001"},
        {"store", requests::store(6), "95270000000B0014", "000000000000000106"},
        {"free heal", requests::freeHeal(), "95270000000B0018", "000000000000000400000000"},
        {"pet list", requests::petList(), "95270000000B0069", "000000000000000400000000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // sent() takes its request by value, so the const row is copied and stays intact.
        const std::string hex = sent(row.request);
        EXPECT_EQ(hex, row.header + "0001E240" + row.body);
        // The length field counts the payload exactly.
        const std::string bytes = codec::hexToBytes(hex);
        // 20 is the fixed part before the payload: 8 bytes of header and 4 each for account, param
        // and length.
        EXPECT_EQ(PacketView(bytes).length(), bytes.size() - 20);
    }
}

TEST_F(RequestsTest, LoginPacketHasEightySixBytes)
{
    session.setCredentials({"10", "", ""});
    const std::string key(64, 'k');
    // The payload is two fixed bytes and the 64-byte key, 66 or 0x42 in all, which with the 20
    // bytes before it makes 86.
    const std::string hex = sent(requests::login(key));
    EXPECT_EQ(hex.substr(0, 24), "95270000000300010000000A");
    const std::string bytes = codec::hexToBytes(hex);
    ASSERT_EQ(bytes.size(), 86U);
    EXPECT_EQ(bytes.substr(0, 2), "\x95\x27");
    // The length is given explicitly because a plain literal would end at its first zero byte.
    EXPECT_EQ(bytes.substr(16, 4), std::string("\x00\x00\x00\x42", 4));
    EXPECT_EQ(bytes.substr(20, 2), "\x08\xBE");
    EXPECT_EQ(bytes.substr(22), key);
}

TEST_F(RequestsTest, TheAccountIsTheSignedInOneAtSendingTime)
{
    // One request object is sent under three accounts, which shows that the account is read from
    // the session at each send and not when the request is built.
    const Request request = requests::petList();
    EXPECT_EQ(sent(request).substr(16, 8), "0001E240");
    session.setCredentials({"4294967306", "", ""}); // 2^32 + 10: its low 32 bits
    EXPECT_EQ(sent(request).substr(16, 8), "0000000A");
    // With nobody signed in the request still goes out, with account 0.
    session.setCredentials({"", "", ""});
    EXPECT_EQ(sent(request).substr(16, 8), "00000000");
}

// The blank line made by the last two CR LF pairs ends the header. The host is the argument, and
// the port is fixed at 443.
TEST(GatewayHeader, IsThreeLinesOfAscii)
{
    EXPECT_EQ(codec::bytesToHex(requests::gatewayHeader("zone.test")),
              "7467775F6C375F666F72776172640D0A486F73743A20" // tgw_l7_forward CR LF "Host: "
              "7A6F6E652E74657374"                           // zone.test
              "3A3434330D0A0D0A");                           // :443 CR LF CR LF
}

} // namespace
} // namespace tavrel::test
