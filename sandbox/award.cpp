/*
 * Answers the web site's two award requests and leaves entries about them in the world's timeline.
 * registerAwardRoutes binds claimAward and claimEvent to the server; each reads the query, tests
 * it step by step against the WorldState and returns an XML body, which the handler sends once no
 * stall holds it back. What has been paid is kept in one AwardBook shared by both routes. A claim
 * builds on earlier events: the world must already know the account's game key and, for a
 * mini-game, its cycle start and map.
 */
#include "sandbox/award.h"

#include "sandbox/referee.h"
#include "sandbox/worldstate.h"

#include <httplib.h>

#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tavrel::sandbox {

namespace {

// The early refusal in claimAward spells out "38 s" in its text, so the two must change together.
constexpr auto kCycleLength = std::chrono::seconds(38);

// What each mini-game pays per cycle (coins, credits and one attribute) and the map it is played on.
struct Prize {
    int gameId;
    int map;
    int money;
    int exp;
    int power;
    int intellect;
    int charm;
};

// Game ids must stay unique, because claimAward keeps the last row that matches. The first row
// pays 30 money, 5 exp and 2 intellect, and only to a character on map 50.
constexpr Prize kPrizes[] = {
    {2054, 50, 30, 5, 0, 2, 0}, // pet shop: wisdom
    {2058, 99, 30, 5, 0, 0, 2}, // ballroom: charm
    {2017, 16, 30, 5, 2, 0, 0}, // claw machine: stamina
};

const char* const kRefusedVip = "你还不是vip，赶快去充值vip吧！";

// Claims already paid, so one cycle start pays once, and the accounts that took the event gift.
struct AwardBook {
    // httplib runs handlers on several threads, so the two members below are touched only while
    // this is held.
    std::mutex mutex;
    // Keyed by account and game id. It holds just the latest paid cycle start, so the map does not
    // grow with each cycle.
    std::map<std::pair<std::string, int>, std::chrono::steady_clock::time_point> paidStarts;
    std::set<std::string> eventClaimed;
};

std::optional<int> numberParam(const httplib::Request& request, const char* key)
{
    const std::string text = request.get_param_value(key);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit without an error: "2054x" yields 2054, and only the
    // comparison of `end` rejects it. A missing parameter arrives as empty text, and a number too
    // large for int sets `error`.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Nothing is escaped here: `message` must not contain "]]>", which would end the CDATA section,
// and `fields` must be finished XML.
std::string xmlReply(const std::string& message, const std::string& fields = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result><message><![CDATA[" + message + "]]></message>" +
           fields + "</result>\n";
}

void answer(httplib::Response& response, const std::string& body)
{
    response.set_content(body, "text/xml; charset=utf-8");
}

std::string prizeFields(const Prize& prize)
{
    auto field = [](const char* name, int value) {
        return "<" + std::string(name) + ">" + std::to_string(value) + "</" + name + ">";
    };
    return field("money", prize.money) + field("exp", prize.exp) + field("power", prize.power) +
           field("intellect", prize.intellect) + field("charm", prize.charm);
}

// The reply to an award claim that arrived at `arrived`.
std::string claimAward(WorldState& world, AwardBook& book, const httplib::Request& request,
                       std::chrono::steady_clock::time_point arrived)
{
    const std::string account = request.get_param_value("angel_uin");
    const std::optional<int> gameId = numberParam(request, "id");
    const std::string game = gameId ? std::to_string(*gameId) : std::string("?");
    auto refuse = [&](const std::string& message, const std::string& reason) {
        world.timeline().record("claim", account, game + " refused: " + reason);
        return xmlReply(message);
    };
    // A refusal the client brought on itself by breaking a rule of the claim.
    auto reject = [&](const std::string& message, const std::string& reason, const std::string& rule) {
        // A broken rule leaves two entries, this one and then the "claim" entry of `refuse`, such
        // as "2054 refused: early".
        world.timeline().record("violation", account, "award claim for game " + game + ": " + rule);
        return refuse(message, reason);
    };

    // An expired key is no fault of the client's: it renews it and claims again next cycle.
    if (!world.gameKeyValid(account, request.get_param_value("angel_key"))) {
        return refuse("登录已经失效，请重新登录", "key");
    }
    // The key is tested before the parameters, so a claim with an expired key is no violation even
    // if its query is wrong too.
    const std::string score = request.get_param_value("score");
    const std::string type = request.get_param_value("type");
    if (score != "10000" || type != "2") {
        return reject("参数错误", "query", "score " + score + " and type " + type + " instead of 10000 and 2");
    }
    const Prize* prize = nullptr;
    for (const Prize& candidate : kPrizes) {
        if (gameId && candidate.gameId == *gameId) {
            prize = &candidate;
        }
    }
    // A missing or malformed id also ends here, logged as game "?".
    if (!prize) {
        return reject("没有这个小游戏", "game", "no such game");
    }
    const auto cycle = world.farmCycle(account);
    if (!cycle || cycle->gameId != prize->gameId) {
        return reject("你还没有开始游戏", "not started", "no cycle start of this game");
    }
    const auto played = std::chrono::duration_cast<std::chrono::milliseconds>(arrived - cycle->start);
    // A claim exactly on the eased limit passes; only a shorter time is early.
    if (played < kCycleLength - kArrivalAllowance) {
        return reject("游戏时间太短，不能获得奖励", "early",
                      std::to_string(played.count()) + " ms after the cycle start, less than 38 s");
    }
    if (!cycle->previousClosed) {
        return reject("上一局游戏还没有结束", "previous open", "the cycle before was not closed by 3.008D");
    }
    const auto map = world.characterMap(account);
    if (!map || *map != prize->map) {
        return reject("请先前往游戏所在的地图", "map",
                      "the character is on map " + (map ? std::to_string(*map) : std::string("?")) + ", not on map " +
                          std::to_string(prize->map));
    }
    {
        std::lock_guard lock(book.mutex);
        // A first claim creates the entry with a default time_point, the clock's epoch, which
        // stands for nothing paid yet.
        auto& paid = book.paidStarts[{account, prize->gameId}];
        if (paid == cycle->start) {
            return reject("这局游戏的奖励已经领过了", "paid", "claimed twice for one cycle start");
        }
        // Test and mark happen under one lock, otherwise two simultaneous claims for one start
        // could both find it unpaid.
        paid = cycle->start;
    }
    world.recordFarmClaimed(account);
    world.timeline().record("claim", account, game + " paid");
    return xmlReply("成功获得奖励", prizeFields(*prize));
}

// The reply to a claim of the summer event.
std::string claimEvent(WorldState& world, AwardBook& book, const httplib::Request& request)
{
    const std::string account = request.get_param_value("angel_uin");
    if (request.get_param_value("cmd") != "2") {
        return xmlReply("参数错误");
    }
    if (!world.gameKeyValid(account, request.get_param_value("angel_key"))) {
        world.timeline().record("event", account, "refused: key");
        return xmlReply("登录已经失效，请重新登录");
    }
    {
        // The program claims the event once a run; a reconnect or a new sign-in must not claim it
        // again.
        std::lock_guard lock(book.mutex);
        // A repeat is only noted; the claim goes on and gets its usual answer. Claims with an
        // expired key never get this far, while those of accounts without vip do.
        if (!world.firstEventClaimOfRun(account)) {
            world.timeline().record("violation", account, "event claimed again");
        }
    }
    const auto player = world.account(account);
    if (!player || !player->vip) {
        world.timeline().record("event", account, "refused: not vip");
        return xmlReply(kRefusedVip);
    }
    bool first = false;
    {
        std::lock_guard lock(book.mutex);
        // insert reports true only if the account was not in the set yet, so test and mark are one
        // step.
        first = book.eventClaimed.insert(account).second;
    }
    world.timeline().record("event", account, first ? "paid" : "already paid");
    return xmlReply(first ? "恭喜你获得vip暑期礼包" : "你已经领取过暑期礼包了");
}

} // namespace

// `world` is captured by reference and must outlive the server's handlers. `now` is copied and may
// be called from several threads at once.
void registerAwardRoutes(httplib::Server& server, WorldState& world, WorldClock now)
{
    if (!now) {
        now = [] { return std::chrono::steady_clock::now(); };
    }
    // Both handlers share ownership, so the book outlives this call. Registering again would start
    // with an empty book.
    auto book = std::make_shared<AwardBook>();
    // Claims are judged as they arrive; a stall holds back only the answer.
    server.Get("/cgi-bin/hurdle_game_award",
               [&world, now, book](const httplib::Request& request, httplib::Response& response) {
                   const std::string body = claimAward(world, *book, request, now());
                   // The payment is already booked when the hold begins, so a claim repeated
                   // during a stall counts as a second one. If holdWhile returns false, no body is
                   // set.
                   if (world.holdWhile([](const Scenario& s) { return s.stalls.award; })) {
                       answer(response, body);
                   }
               });
    server.Get("/cgi-bin/vip_summer", [&world, book](const httplib::Request& request, httplib::Response& response) {
        const std::string body = claimEvent(world, *book, request);
        if (world.holdWhile([](const Scenario& s) { return s.stalls.event; })) {
            answer(response, body);
        }
    });
}

} // namespace tavrel::sandbox
