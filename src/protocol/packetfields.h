#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reading fields of a received packet from its hex text. Offsets are payload offsets (payload
// offset 0 is byte 20 of the packet). A field that runs past the end of the packet yields what
// is there, possibly nothing.
namespace tavrel::packet {

// The five digits that identify a packet: the last digit of the module and the command.
std::string code(std::string_view packetHex);
// The hex digits of `widthBytes` bytes at payload offset `offset`.
std::string hexAt(std::string_view packetHex, std::size_t offset, std::size_t widthBytes);
// `digits` hex digits starting at the low nibble of the byte at payload offset `offset`.
std::string nibblesAt(std::string_view packetHex, std::size_t offset, std::size_t digits);
// A hex field as decimal text; an empty field reads "0".
std::string decimal(std::string_view hexField);
// The bytes of a hex field read as text up to the first zero byte.
std::string textOf(std::string_view hexField);

} // namespace tavrel::packet
