// The version post: the published version, the download address, and what of it may be handed to
// the system's web browser.

#include "core/gbk.h"
#include "core/text.h"
#include "fuzzcheck.h"
#include "login/versioncheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace tavrel;
using fuzz::check;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string kVersion = gbk("版本[Vre：");
    static const std::string kDownload = gbk("下载地址[<a href=");

    const std::string_view body = fuzz::bytesOf(data, size);
    const VersionPost post = parseVersionPost(body);
    const std::string text = text::textOfBytes(body);

    if (!post.published.empty()) {
        check(fuzz::liesBetween(text, kVersion, post.published, "]"), "the version stands between its markers");
        check(text::find(post.published, "]") < 0, "the version ends at the first ']'");
    }
    check(text::find(post.downloadAddress, "\"") < 0, "the download address has no double quote");

    // Only a well-formed web address, cut from what the post wrote, ever reaches the browser.
    const std::string address = browserAddress(post.downloadAddress);
    if (!address.empty()) {
        check(isWebAddress(address), "the browser gets a web address");
        check(!isBlank(address.front()) && !isBlank(address.back()), "the browser's address has no blanks around");
        check(post.downloadAddress.find(address) != std::string::npos, "the browser's address is the post's");
        check(browserAddress(address) == address, "a browser address stays as it is");
    }

    // A post written the way the blog writes it gives its values back.
    const bool composable = fuzz::wholeCharacters(post.published) && fuzz::wholeCharacters(post.downloadAddress) &&
                            post.published.find(']') == std::string::npos &&
                            post.published.find(kDownload) == std::string::npos &&
                            post.downloadAddress.find("target=") == std::string::npos;
    if (composable) {
        const std::string again = "<p>" + kVersion + post.published + "]</p>\n<p>" + kDownload + "\"" +
                                  post.downloadAddress + "\"target=\"_blank\">";
        const VersionPost read = parseVersionPost(again);
        check(read.published == post.published, "the version comes back");
        check(read.downloadAddress == post.downloadAddress, "the download address comes back");
    }
    return 0;
}
