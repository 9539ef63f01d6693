/*
 * Builds each outgoing packet as header bytes, four zero bytes for the account and a body,
 * appended strictly from left to right. Composer does not compare the length written in a body
 * template with what follows, so whoever adds or removes a payload field must change those digits
 * too. Requests with a fixed content are kept in static locals.
 */
#include "protocol/requests.h"

#include "protocol/codec.h"

namespace tavrel::requests {

namespace {

// Writes a request from its templates: the header template (marker, module, command; 16 hex
// digits), the account left for the sender, then the body template (param, length and the fixed
// start of the payload, hex) and the fields known only at run time. A request without run-time
// fields is composed once and copied.
class Composer {
public:
    Composer(std::string_view headerTemplate, std::string_view bodyTemplate)
    {
        m_bytes = codec::hexToBytes(headerTemplate);
        // The 16 header digits give 8 bytes, so these zeros start at Request::kAccountOffset.
        m_bytes.append(4, '\0');
        m_bytes += codec::hexToBytes(bodyTemplate);
    }
    Composer& hex(std::string_view digits)
    {
        m_bytes += codec::hexToBytes(digits);
        return *this;
    }
    Composer& u8(unsigned value)
    {
        // Higher bits are dropped silently: 0x1234 is written as 34.
        m_bytes += static_cast<char>(value & 0xFF);
        return *this;
    }
    // High byte first: 0x1234 is appended as 12 34. u32 builds on this with its upper half first.
    Composer& u16(unsigned value) { return u8(value >> 8).u8(value); }
    Composer& u32(std::uint32_t value) { return u16(value >> 16).u16(value & 0xFFFF); }
    Composer& bytes(std::string_view bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    // Moves the bytes out, so a Composer yields one request.
    Request done() { return Request{std::move(m_bytes)}; }

private:
    std::string m_bytes;
};

} // namespace

std::string gatewayHeader(std::string_view zoneHostName)
{
    // Plain text with CRLF line ends; the empty line closes the header.
    std::string header = "tgw_l7_forward\r\nHost: ";
    header.append(zoneHostName).append(":443\r\n\r\n");
    return header;
}

Request login(std::string_view gameKey)
{
    // The length 0x42 is 66: the two bytes 08BE and a key of 64. A key of another size would
    // contradict it.
    return Composer("9527000000030001", "000000000000004208BE").bytes(gameKey).done();
}

Request enterScene(std::uint16_t map)
{
    return Composer("9527000000030003", "0000000000000002").u16(map).done();
}

Request changeMap(std::uint16_t fromMap, std::uint16_t toMap)
{
    // Length 10: two maps of 2 bytes each and 6 fixed bytes.
    return Composer("9527000000030004", "000000000000000A").u16(fromMap).u16(toMap).hex("000000000001").done();
}

Request walk(std::uint16_t map, std::uint16_t x, std::uint16_t y)
{
    // Length 0x0D is 13: map 2, fixed part 7, x and y 2 each.
    return Composer("9527000000030005", "000000000000000D").u16(map).hex("0000020001022D").u16(x).u16(y).done();
}

Request say(std::uint16_t map, std::string_view text)
{
    // Counts bytes, not characters. A text of 5 bytes gives length 9, then the map, then 5, then
    // the text. Above 0xFFFB, n + 4 would no longer fit its 16-bit field.
    const auto n = static_cast<unsigned>(text.size());
    // param and the upper half of length are zero; the lower half is n + 4.
    return Composer("9527000000030010", "000000000000").u16(n + 4).u16(map).u16(n).bytes(text).done();
}

Request characterInfo(std::uint32_t account)
{
    // This account is payload, apart from the account field in the header.
    return Composer("9527000000030015", "0000001C00000004").u32(account).done();
}

Request farmingStart(std::uint16_t game)
{
    return Composer("9527000000030025", "00000000000000040000").u16(game).done();
}

Request keepAlive()
{
    // The caller gets its own copy, so filling in the account there leaves the zeros here
    // untouched.
    static const Request request = Composer("9527000000030033", "0000000000000000").done();
    return request;
}

Request farmingEnd()
{
    static const Request request = Composer("952700000003008D", "00000071000000020801").done();
    return request;
}

Request battleStart(std::uint16_t monster)
{
    return Composer("95270000000B0001", "0000000000000009010000").u16(monster).hex("00000000").done();
}

Request battleStep()
{
    static const Request request = Composer("95270000000B0002", "000000000000000400000000").done();
    return request;
}

Request firstAttack(std::uint16_t skill)
{
    // Differs from furtherAttack only in the second payload byte, 01 here and 02 there.
    return Composer("95270000000B0003", "000000000000000601010000").u16(skill).done();
}

Request switchToSlot2()
{
    static const Request request = Composer("95270000000B0003", "0000000000000006020100000002").done();
    return request;
}

Request furtherAttack(std::uint16_t skill)
{
    return Composer("95270000000B0003", "000000000000000601020000").u16(skill).done();
}

Request battleTurn()
{
    static const Request request = Composer("95270000000B0006", "000000000000000400000000").done();
    return request;
}

Request makeFirst(std::uint8_t slot)
{
    return Composer("95270000000B000C", "0000000000000002").u8(slot).hex("01").done();
}

Request coinHeal(std::uint8_t slot)
{
    // Length 12: 4 fixed bytes, the slot and 7 more fixed bytes.
    return Composer("95270000000B000F", "000000000000000C00000006").u8(slot).hex("02000000000001").done();
}

Request store(std::uint8_t slot)
{
    return Composer("95270000000B0014", "0000000000000001").u8(slot).done();
}

Request freeHeal()
{
    static const Request request = Composer("95270000000B0018", "000000000000000400000000").done();
    return request;
}

Request petList()
{
    static const Request request = Composer("95270000000B0069", "000000000000000400000000").done();
    return request;
}

} // namespace tavrel::requests
