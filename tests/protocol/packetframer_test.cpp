/*
 * Tests how PacketFramer cuts a byte stream into packets. Bytes go in through append() in pieces
 * of any size, and next() hands out one whole packet at a time, or returns false until more bytes
 * arrive. A packet starts with the marker 95 27 and is 20 bytes of header plus the length the
 * header gives; bytes that can't start one are dropped and counted in skipped().
 */
#include "protocol/packetframer.h"

#include "protocolfixture.h"

#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

// Takes packets until next() returns false. Each one is copied to hex before the following call
// reuses the view.
std::vector<std::string> drain(PacketFramer& framer)
{
    std::vector<std::string> packets;
    PacketView packet;
    while (framer.next(packet)) {
        packets.push_back(codec::bytesToHex(packet.bytes()));
    }
    return packets;
}

const std::string kMapChange = packetHex("9527000000030004", "0000000000000039");
const std::string kPetRequest = packetHex("95270000000B0069", "00000000");
const std::string kEmpty = packetHex("9527000000030033", "");

TEST(PacketFramer, SplitsTwoPacketsOfOneRead)
{
    PacketFramer framer;
    framer.append(codec::hexToBytes(kMapChange + kPetRequest));
    EXPECT_EQ(drain(framer), (std::vector<std::string>{kMapChange, kPetRequest}));
    EXPECT_EQ(framer.buffered(), 0u);
}

TEST(PacketFramer, JoinsOnePacketFromThreeReads)
{
    const std::string bytes = codec::hexToBytes(kMapChange);
    PacketFramer framer;
    framer.append(bytes.substr(0, 1)); // half the marker
    EXPECT_TRUE(drain(framer).empty());
    // 19 bytes have arrived now, one short of the header, so the length can't be read yet.
    framer.append(bytes.substr(1, 18)); // inside the length field
    EXPECT_TRUE(drain(framer).empty());
    framer.append(bytes.substr(19));
    EXPECT_EQ(drain(framer), std::vector<std::string>{kMapChange});
    // Waiting for the rest of a packet must not count as skipping.
    EXPECT_EQ(framer.skipped(), 0u);
}

TEST(PacketFramer, HandsOutAPacketWithoutPayload)
{
    PacketFramer framer;
    // With length 0 the packet is complete after its 20 header bytes.
    framer.append(codec::hexToBytes(kEmpty + kPetRequest));
    EXPECT_EQ(drain(framer), (std::vector<std::string>{kEmpty, kPetRequest}));
}

TEST(PacketFramer, SkipsGarbageUpToTheNextMarker)
{
    PacketFramer framer;
    // Garbage with a lone 0x95 and a lone 0x27 before the first packet, and between the packets.
    framer.append(codec::hexToBytes("01029500"
                                    "27FF" +
                                    kMapChange + "FFFF95" + kPetRequest));
    EXPECT_EQ(drain(framer), (std::vector<std::string>{kMapChange, kPetRequest}));
    // Six bytes in front and three between. The last stray 0x95 stands right before a real marker,
    // so the search may move on by only one byte after it.
    EXPECT_EQ(framer.skipped(), 9u);
}

TEST(PacketFramer, SkipsLeadingBytesWithoutMarker)
{
    PacketFramer framer;
    framer.append(codec::hexToBytes("00112233445566"));
    EXPECT_TRUE(drain(framer).empty());
    // No 0x95 at the end, so nothing has to be kept.
    EXPECT_EQ(framer.buffered(), 0u);
    framer.append(codec::hexToBytes("AA" + kPetRequest));
    EXPECT_EQ(drain(framer), std::vector<std::string>{kPetRequest});
    EXPECT_EQ(framer.skipped(), 8u);
}

TEST(PacketFramer, KeepsAHalfMarkerAtTheEnd)
{
    const std::string bytes = codec::hexToBytes(kPetRequest);
    PacketFramer framer;
    framer.append("\x01\x02" + bytes.substr(0, 1));
    EXPECT_TRUE(drain(framer).empty());
    // The final 0x95 may be the first half of a marker and has to wait for the next read.
    EXPECT_EQ(framer.buffered(), 1u);
    framer.append(bytes.substr(1));
    EXPECT_EQ(drain(framer), std::vector<std::string>{kPetRequest});
}

TEST(PacketFramer, TakesAnOversizedLengthForCorruption)
{
    // A marker whose length field reads 1 MiB + 1 is skipped; the packet after it is found.
    const std::string bogus = "9527000000030001"
                              "00000000"
                              "00000000"
                              "00100001";
    PacketFramer framer;
    framer.append(codec::hexToBytes(bogus + kMapChange));
    EXPECT_EQ(drain(framer), std::vector<std::string>{kMapChange});
    // The whole bogus header. Without a limit the framer would wait for 1048577 bytes of payload
    // and take the real packet as part of them.
    EXPECT_EQ(framer.skipped(), 20u);
}

TEST(PacketFramer, AcceptsTheLargestLength)
{
    const std::string header = codec::hexToBytes("9527000000030003"
                                                 "00000000"
                                                 "00000000"
                                                 "00100000");
    PacketFramer framer;
    framer.append(header);
    framer.append(std::string(PacketFramer::kMaxPayload - 1, '\0'));
    PacketView packet;
    // One payload byte is still missing.
    EXPECT_FALSE(framer.next(packet));
    framer.append(std::string(1, '\0'));
    ASSERT_TRUE(framer.next(packet));
    EXPECT_EQ(packet.bytes().size(), 20 + PacketFramer::kMaxPayload);
    // 0x00100000 is 1048576, exactly the limit, and is still accepted.
    EXPECT_EQ(packet.length(), PacketFramer::kMaxPayload);
}

TEST(PacketFramer, ResetDropsAPartlyReceivedPacket)
{
    const std::string bytes = codec::hexToBytes(kMapChange);
    PacketFramer framer;
    // Ten bytes end in the middle of the account field, before any length is known.
    framer.append(bytes.substr(0, 10));
    framer.reset();
    framer.append(codec::hexToBytes(kPetRequest));
    EXPECT_EQ(drain(framer), std::vector<std::string>{kPetRequest});
}

} // namespace
} // namespace tavrel::test
