#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the fuzz targets share: a check that ends the run with the broken rule, and oracles for
// texts cut out between markers, written without the product's own search.
namespace tavrel::fuzz {

// Ends the run (abort, which libFuzzer reports as a crash) when `holds` is false.
void check(bool holds, const char* rule);

// The input as bytes.
inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Whether `text` holds `left` + `value` + `right` somewhere; with `ignoreCase`, ASCII letters of
// the markers match either case.
bool liesBetween(std::string_view text, std::string_view left, std::string_view value, std::string_view right,
                 bool ignoreCase = false);
// Whether `text` ends on a whole GBK character: no lead byte (0x80 and above) stands last without
// its second byte. Such a text keeps the character boundaries of what follows it.
bool wholeCharacters(std::string_view text);
// Whether `text` holds a zero byte.
bool hasZero(std::string_view text);

// A folder of this run's own, removed when the run ends; in memory where the system offers it, as
// the targets that write files would otherwise wait on the disk at every input.
QString scratchFolder();

// Keeps Qt's warnings (libpng's complaints about broken files, for one) out of the fuzzer's log.
void silenceQt();

} // namespace tavrel::fuzz
