// The award reply of credit farming (UTF-8 XML): its message and amounts, and the totals they add to.

#include "core/gbk.h"
#include "core/text.h"
#include "fuzzcheck.h"
#include "rewards/creditfarming.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace tavrel;
using fuzz::check;

struct Field {
    std::string Award::*value;
    const char* open;
    const char* close;
};

constexpr std::array<Field, 6> kFields{{
    {&Award::message, "<![CDATA[", "]]>"},
    {&Award::money, "<money>", "</money>"},
    {&Award::exp, "<exp>", "</exp>"},
    {&Award::power, "<power>", "</power>"},
    {&Award::intellect, "<intellect>", "</intellect>"},
    {&Award::charm, "<charm>", "</charm>"},
}};

// Totals near both ends of the 32-bit range, so that any amount can carry them over.
constexpr std::array<std::int32_t, 5> kStartTotals{std::numeric_limits<std::int32_t>::max(),
                                                   std::numeric_limits<std::int32_t>::min(), -1, 0, 1};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body = fuzz::bytesOf(data, size);
    const Award award = parseAwardReply(body);
    const std::string reply = utf8ToGbk(body);

    bool composable = true;
    for (const Field& field : kFields) {
        const std::string& value = award.*field.value;
        if (!value.empty()) {
            check(fuzz::liesBetween(reply, field.open, value, field.close), "a value stands between its tags");
            check(text::find(value, field.close) < 0, "a value ends at the first closing tag");
        }
        composable = composable && value.find('<') == std::string::npos && value.find("]]>") == std::string::npos &&
                     fuzz::wholeCharacters(value) && utf8ToGbk(gbkToUtf8(value)) == value;
    }

    // The totals move by each amount as 32-bit counters do, whatever the amount.
    std::array<std::int32_t, 5> totals = kStartTotals;
    addAwardToTotals(totals, award);
    const std::array<const std::string*, 5> amounts{&award.money, &award.exp, &award.power, &award.intellect,
                                                    &award.charm};
    for (std::size_t i = 0; i < totals.size(); ++i) {
        const std::uint32_t moved = static_cast<std::uint32_t>(totals[i]) - static_cast<std::uint32_t>(kStartTotals[i]);
        check(moved == static_cast<std::uint32_t>(text::numberOfText(*amounts[i])), "a total moves by its amount");
    }

    // A reply written the way the game's site writes it gives the values back.
    if (composable) {
        std::string again = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result><message>";
        for (const Field& field : kFields) {
            again += field.open + gbkToUtf8(award.*field.value) + field.close;
            if (field.value == &Award::message) {
                again += "</message>";
            }
        }
        again += "</result>\n";
        const Award read = parseAwardReply(again);
        for (const Field& field : kFields) {
            check(read.*field.value == award.*field.value, "a value comes back");
        }
    }
    return 0;
}
