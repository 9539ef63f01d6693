// The login CGI's reply: the account, the game key and the query fragment cut out of it.

#include "core/text.h"
#include "fuzzcheck.h"
#include "login/logincgi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace tavrel;
using fuzz::check;

constexpr std::string_view kAccount = "&angel_uin=";
constexpr std::string_view kKey = "&angel_key=";
constexpr std::string_view kSkey = "&skey=";

// A marker inside a value would move the cut when the reply is rebuilt and parsed again, so such
// values are kept out of the round trip.
bool holdsMarker(std::string_view value)
{
    for (const std::string_view marker : {kAccount, kKey, kSkey}) {
        if (value.find(marker) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// A value cut from the reply: what stands between its markers there, without its right marker.
void checkCut(std::string_view reply, std::string_view left, std::string_view value, std::string_view right)
{
    // An empty value may mean that a marker was not found, so nothing is demanded of its place in
    // the reply.
    if (value.empty()) {
        return;
    }
    check(fuzz::liesBetween(reply, left, value, right), "a value stands between its markers in the reply");
    check(text::find(value, right) < 0, "a value ends at the first right marker");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body = fuzz::bytesOf(data, size);
    const SessionCredentials credentials = parseLoginCgiReply(body);
    const std::string reply = text::textOfBytes(body);

    // Must come before the substr below, which throws on a string shorter than the marker; here
    // the run ends with a named rule instead.
    check(credentials.accountQuery.starts_with(kAccount), "the query fragment starts with the account marker");
    const std::string_view query = std::string_view(credentials.accountQuery).substr(kAccount.size());
    // The query runs across the key marker up to &skey=, while the account number stops at
    // &angel_key=. From &angel_uin=10001&angel_key=K&skey= come the query 10001&angel_key=K and
    // the number 10001.
    checkCut(reply, kAccount, query, kSkey);
    checkCut(reply, kKey, credentials.gameKey, kSkey);
    checkCut(reply, kAccount, credentials.accountNumber, kKey);

    // A reply made the way the CGI makes it from these values gives them back.
    const std::array<const std::string*, 2> values{&credentials.accountNumber, &credentials.gameKey};
    // The round trip needs an account number, but the game key may be empty.
    bool composable = !credentials.accountNumber.empty();
    for (const std::string* value : values) {
        // A value that ends on a lone lead byte would take the '&' of the next marker as its
        // second byte and hide that marker.
        composable = composable && !holdsMarker(*value) && fuzz::wholeCharacters(*value);
    }
    if (composable) {
        const std::string again = "ret=0" + std::string(kAccount) + credentials.accountNumber + std::string(kKey) +
                                  credentials.gameKey + std::string(kSkey) + "@1000000001";
        const SessionCredentials read = parseLoginCgiReply(again);
        check(read.accountNumber == credentials.accountNumber, "the account comes back");
        check(read.gameKey == credentials.gameKey, "the game key comes back");
        check(read.accountQuery ==
                  std::string(kAccount) + credentials.accountNumber + std::string(kKey) + credentials.gameKey,
              "the query fragment is account and key");
    }
    return 0;
}
