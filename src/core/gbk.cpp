/*
 * Converts text between UTF-8 and GBK one character at a time, so a bad or unsupported character
 * costs one substitute and the text after it still converts. ASCII bytes are copied directly in
 * both directions; everything else goes through a per-thread iconv descriptor with a single UTF-32
 * code point as the common form. UTF-8 is decoded and encoded by hand here, which leaves iconv
 * only the GBK tables. The QString functions are built on the same two conversions.
 */
#include "core/gbk.h"

#include <iconv.h>

#include <bit>
#include <cstdint>

namespace tavrel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `pos`. A malformed sequence yields U+FFFD and consumes its
// longest valid prefix (at least one byte), so a truncated character becomes one replacement and
// the byte that broke it starts the next character.
char32_t decodeUtf8(std::string_view text, size_t& pos)
{
    // Reads without a bounds check: the caller guarantees pos < text.size(), and the loop below
    // tests the size before each further byte.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, cp = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, cp = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        ++pos;
        return kReplacement;
    }
    size_t used = 1;
    // The narrowed range applies to the second byte only; the loop step widens it again for the
    // rest. For E4 BD 41, BD is accepted and 41 is not, so pos advances by 2 and 41 is decoded
    // next as "A".
    for (int i = 1; i <= extra; ++i, low = 0x80, high = 0xBF) {
        if (pos + used >= text.size() || byte(pos + used) < low || byte(pos + used) > high) {
            pos += used;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(pos + used) & 0x3F);
        ++used;
    }
    pos += used;
    return cp;
}

// For example, U+4E2D takes the three-byte branch and becomes E4 B8 AD.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One converter per direction per thread: iconv descriptors keep state and are not shareable.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        // iconv_open reports failure as -1, not null; convert() then fails each time, and the
        // callers fall back to their substitutes.
        if (m_cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in` completely; returns false when the input could not be converted.
    bool convert(const char* in, size_t inSize, char* out, size_t& outSize)
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            return false;
        }
        // Returns the descriptor to its initial state, so nothing left by an earlier failed call
        // affects this character.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        auto* inPtr = const_cast<char*>(in);
        char* outPtr = out;
        size_t outLeft = outSize;
        if (iconv(m_cd, &inPtr, &inSize, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            return false;
        }
        // On entry outSize is the room in `out`, on success the number of bytes written; a failure
        // leaves it unchanged.
        outSize = outSize - outLeft;
        return true;
    }

private:
    iconv_t m_cd;
};

Converter& toGbk()
{
    // Naming the byte order keeps a byte order mark out of the four-byte units exchanged with
    // iconv.
    thread_local Converter converter("GBK", "UTF-32LE");
    return converter;
}

Converter& fromGbk()
{
    thread_local Converter converter("UTF-32LE", "GBK");
    return converter;
}

} // namespace

std::string utf8ToGbk(std::string_view utf8)
{
    std::string out;
    // Enough for the whole result: a character of two or more UTF-8 bytes takes at most two in
    // GBK.
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = decodeUtf8(utf8, pos);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        static_assert(std::endian::native == std::endian::little, "the converters read UTF-32LE");
        const std::uint32_t le = cp;
        char buffer[4];
        size_t produced = sizeof buffer;
        if (toGbk().convert(reinterpret_cast<const char*>(&le), 4, buffer, produced)) {
            out.append(buffer, produced);
        } else {
            out += '?';
        }
    }
    return out;
}

std::string gbkToUtf8(std::string_view gbk)
{
    std::string out;
    out.reserve(gbk.size() * 3 / 2);
    size_t pos = 0;
    while (pos < gbk.size()) {
        const auto lead = static_cast<unsigned char>(gbk[pos]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++pos;
            continue;
        }
        std::uint32_t cp = kReplacement;
        size_t used = 1;
        if (pos + 1 < gbk.size()) {
            std::uint32_t decoded = 0;
            size_t produced = sizeof decoded;
            // Exactly four bytes means the pair gave one code point. Otherwise only the lead byte
            // is consumed, and the second is read again as a possible start: 81 20 gives U+FFFD
            // and then a space.
            if (fromGbk().convert(gbk.data() + pos, 2, reinterpret_cast<char*>(&decoded), produced) && produced == 4) {
                cp = decoded;
                used = 2;
            }
        }
        if (used == 1 && lead == 0x80) {
            cp = 0x20AC; // the euro sign of code page 936
        }
        appendUtf8(out, cp);
        pos += used;
    }
    return out;
}

QString toQString(std::string_view gbk)
{
    const std::string utf8 = gbkToUtf8(gbk);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Lossy for characters outside GBK, which come back as "?".
std::string fromQString(const QString& text)
{
    return utf8ToGbk(text.toUtf8().toStdString());
}

} // namespace tavrel
