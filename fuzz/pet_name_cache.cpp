// The pet table cached in the work directory (xinxi_cw.dll): upper-case hex, read back at start.

#include "core/text.h"
#include "fuzzcheck.h"
#include "login/remotedata.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace tavrel;
using fuzz::check;

bool isUpperHex(std::string_view text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view file = fuzz::bytesOf(data, size);
    const std::string names = petNamesOfCache(file);
    const std::string hex = text::textOfBytes(file);

    check(!fuzz::hasZero(names) && names.size() <= hex.size() / 2, "the names are decoded hex");
    const std::string written = petNameCacheText(names);
    check(isUpperHex(written) && written.size() == 2 * names.size(), "the cache is written as upper-case hex");
    check(petNamesOfCache(written) == names, "what the program writes it reads back");
    // A file the program wrote is read as it was written; an odd last digit is left over.
    if (isUpperHex(hex) && names.size() == hex.size() / 2) {
        check(written == hex.substr(0, written.size()), "a written cache keeps its bytes");
    }
    return 0;
}
