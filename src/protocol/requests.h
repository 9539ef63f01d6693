#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// A packet to send, whole but for its account field, which the sender fills in: every packet
// carries the signed-in account there.
struct Request {
    static constexpr std::size_t kAccountOffset = 8;

    std::string bytes; // the account field (4 bytes at kAccountOffset) is zero
};

// Every packet the program sends, each built in one place from its header and body templates.
// Numbers are written big-endian into fields of their width.
namespace requests {

// The layer-7 gateway's header, sent as the first bytes of a connection; not a packet.
std::string gatewayHeader(std::string_view zoneHostName);
// 3.0001: the zone server number and the 64-byte game key.
Request login(std::string_view gameKey);
// 3.0003
Request enterScene(std::uint16_t map);
// 3.0004
Request changeMap(std::uint16_t fromMap, std::uint16_t toMap);
// 3.0005: a point of the current scene, in scene pixels.
Request walk(std::uint16_t map, std::uint16_t x, std::uint16_t y);
// 3.0010: a chat line of at most 0xFFFF - 4 bytes (GBK).
Request say(std::uint16_t map, std::string_view text);
// 3.0015
Request characterInfo(std::uint32_t account);
// 3.0025
Request farmingStart(std::uint16_t game);
// 3.0033
Request keepAlive();
// 3.008D
Request farmingEnd();
// B.0001
Request battleStart(std::uint16_t monster);
// B.0002
Request battleStep();
// B.0003, the attack that opens a solo battle.
Request firstAttack(std::uint16_t skill);
// B.0003, the move that opens a proxy battle.
Request switchToSlot2();
// B.0003, every later attack.
Request furtherAttack(std::uint16_t skill);
// B.0006, after every action.
Request battleTurn();
// B.000C: slot 2..6 becomes the first.
Request makeFirst(std::uint8_t slot);
// B.000F: the pet of slot 1 or 2 healed for coins.
Request coinHeal(std::uint8_t slot);
// B.0014: slot 1..6 goes to the store.
Request store(std::uint8_t slot);
// B.0018: healing without coins (VIP, or inside the hospital).
Request freeHeal();
// B.0069
Request petList();

} // namespace requests

} // namespace tavrel
