// The summer event's reply (UTF-8 XML): its message, and what it says of the player.

#include "core/gbk.h"
#include "core/text.h"
#include "fuzzcheck.h"
#include "rewards/eventclaim.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace tavrel;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string kNotVip = gbk("你还不是vip，赶快去充值vip吧！");

    const std::string_view body = fuzz::bytesOf(data, size);
    const std::string message = eventReplyMessage(body);
    if (!message.empty()) {
        check(fuzz::liesBetween(utf8ToGbk(body), "<![CDATA[", message, "]]>"), "the message stands in its CDATA");
        check(text::find(message, "]]>") < 0, "the message ends at the first CDATA end");
    }

    // No message says nothing; only the refusal's exact words make a player no VIP.
    const std::optional<bool> vip = vipByEventMessage(message);
    check(vip.has_value() == !message.empty(), "only a message says something of the player");
    check(!vip || *vip == (message != kNotVip), "only the refusal names a player who is no VIP");

    // A reply written the way the game's site writes it gives the message back.
    if (message.find("]]>") == std::string::npos && fuzz::wholeCharacters(message) &&
        utf8ToGbk(gbkToUtf8(message)) == message) {
        const std::string again = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result><message><![CDATA[" +
                                  gbkToUtf8(message) + "]]></message></result>\n";
        check(eventReplyMessage(again) == message, "the message comes back");
    }
    return 0;
}
