/*
 * Turns a ZonePacket into wire bytes and wire bytes back into header fields, with the byte-string
 * helpers both directions rest on. The put functions append, the set functions encode through them
 * and overwrite at an offset, and the get functions read at an offset. Values are split and joined
 * by shifts, so the host's byte order plays no part.
 */
#include "sandbox/zonepacket.h"

#include <cstdio>

namespace tavrel::sandbox {

std::string commandName(std::uint32_t module, std::uint16_t command)
{
    // Only the low four bits of the module survive, so 0x0B and 0x1B both print as "B".
    char text[24];
    std::snprintf(text, sizeof text, "%X.%04X", static_cast<unsigned>(module & 0xF), static_cast<unsigned>(command));
    return text;
}

std::string ZonePacket::name() const
{
    return commandName(module, command);
}

std::string ZonePacket::bytes() const
{
    std::string out;
    out.reserve(kHeaderSize + payload.size());
    // The append order fixes the offsets readHeader uses: module at 2, command 6, account 8, param
    // 12, length 16.
    out += '\x95';
    out += '\x27';
    putU32(out, module);
    putU16(out, command);
    putU32(out, account);
    putU32(out, param);
    // Counts the payload alone, without the 20 header bytes.
    putU32(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
    return out;
}

ZoneHeader readHeader(std::string_view bytes)
{
    ZoneHeader header;
    // Short input yields the default header, with markerOk false.
    if (bytes.size() < kHeaderSize) {
        return header;
    }
    // Where char is signed, 0x95 would compare as negative without the casts.
    header.markerOk = static_cast<unsigned char>(bytes[0]) == 0x95 && static_cast<unsigned char>(bytes[1]) == 0x27;
    header.module = getU32(bytes, 2);
    header.command = getU16(bytes, 6);
    header.account = getU32(bytes, 8);
    header.param = getU32(bytes, 12);
    header.length = getU32(bytes, 16);
    return header;
}

void putU8(std::string& out, std::uint8_t value)
{
    out += static_cast<char>(value);
}

void putU16(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

void putU32(std::string& out, std::uint32_t value)
{
    putU16(out, static_cast<std::uint16_t>(value >> 16));
    putU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

void setBytes(std::string& out, std::size_t offset, std::string_view bytes)
{
    // Grows but never shrinks, so bytes beyond the written range stay put.
    if (out.size() < offset + bytes.size()) {
        out.resize(offset + bytes.size(), '\0');
    }
    out.replace(offset, bytes.size(), bytes);
}

void setU8(std::string& out, std::size_t offset, std::uint8_t value)
{
    std::string bytes;
    putU8(bytes, value);
    setBytes(out, offset, bytes);
}

void setU16(std::string& out, std::size_t offset, std::uint16_t value)
{
    std::string bytes;
    putU16(bytes, value);
    setBytes(out, offset, bytes);
}

void setU32(std::string& out, std::size_t offset, std::uint32_t value)
{
    std::string bytes;
    putU32(bytes, value);
    setBytes(out, offset, bytes);
}

std::uint16_t getU16(std::string_view bytes, std::size_t offset)
{
    // Zero here can mean missing bytes as well as a stored zero.
    if (bytes.size() < offset + 2) {
        return 0;
    }
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[offset]) << 8) |
                                      static_cast<unsigned char>(bytes[offset + 1]));
}

std::uint32_t getU32(std::string_view bytes, std::size_t offset)
{
    if (bytes.size() < offset + 4) {
        return 0;
    }
    return (static_cast<std::uint32_t>(getU16(bytes, offset)) << 16) | getU16(bytes, offset + 2);
}

std::string gbkCut(std::string_view gbk, std::size_t limit)
{
    std::size_t end = 0;
    while (end < gbk.size()) {
        // A lead byte with nothing after it counts as one byte. With limit 3, two double-byte
        // characters stop at end = 2, since 2 + 2 exceeds 3.
        const std::size_t width = static_cast<unsigned char>(gbk[end]) >= 0x81 && end + 1 < gbk.size() ? 2 : 1;
        if (end + width > limit) {
            break;
        }
        end += width;
    }
    return std::string(gbk.substr(0, end));
}

std::string gbkField(std::string_view gbk, std::size_t width)
{
    std::string field = gbkCut(gbk, width);
    // Text that fills the width exactly gets no terminating NUL.
    field.resize(width, '\0');
    return field;
}

} // namespace tavrel::sandbox
