#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The zone protocol's packets as the world reads and writes them: a 20-byte big-endian header
// (marker 0x95 0x27, module, command, account, param, length) and the payload.
namespace tavrel::sandbox {

inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::uint32_t kModuleGeneral = 0x03;
inline constexpr std::uint32_t kModuleBattle = 0x0B;
inline constexpr std::uint32_t kModuleMonsters = 0x0F;

struct ZonePacket {
    std::uint32_t module = 0;
    std::uint16_t command = 0;
    std::uint32_t account = 0;
    std::uint32_t param = 0;
    std::string payload;

    // "3.0001", "B.0069": module's last digit, a dot, the command.
    std::string name() const;
    std::string bytes() const;
};

struct ZoneHeader {
    bool markerOk = false;
    std::uint32_t module = 0;
    std::uint16_t command = 0;
    std::uint32_t account = 0;
    std::uint32_t param = 0;
    std::uint32_t length = 0;
};

// Reads the header of at least 20 bytes.
ZoneHeader readHeader(std::string_view bytes);
std::string commandName(std::uint32_t module, std::uint16_t command);

// Big-endian helpers over byte strings.
void putU16(std::string& out, std::uint16_t value);
void putU32(std::string& out, std::uint32_t value);
void putU8(std::string& out, std::uint8_t value);
// Writes at a fixed offset, growing the buffer with zeros when needed.
void setU16(std::string& out, std::size_t offset, std::uint16_t value);
void setU32(std::string& out, std::size_t offset, std::uint32_t value);
void setU8(std::string& out, std::size_t offset, std::uint8_t value);
void setBytes(std::string& out, std::size_t offset, std::string_view bytes);
std::uint16_t getU16(std::string_view bytes, std::size_t offset);
std::uint32_t getU32(std::string_view bytes, std::size_t offset);

// A GBK text cut to at most `width` bytes without splitting a double-byte character, then
// NUL-padded to `width`.
std::string gbkField(std::string_view gbk, std::size_t width);
// A GBK text cut to at most `limit` bytes without splitting a double-byte character.
std::string gbkCut(std::string_view gbk, std::size_t limit);

} // namespace tavrel::sandbox
