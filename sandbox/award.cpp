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

constexpr Prize kPrizes[] = {
    {2054, 50, 30, 5, 0, 2, 0}, // pet shop: wisdom
    {2058, 99, 30, 5, 0, 0, 2}, // ballroom: charm
    {2017, 16, 30, 5, 2, 0, 0}, // claw machine: stamina
};

const char* const kRefusedVip = "你还不是vip，赶快去充值vip吧！";

// Claims already paid, so one cycle start pays once, and the accounts that took the event gift.
struct AwardBook {
    std::mutex mutex;
    std::map<std::pair<std::string, int>, std::chrono::steady_clock::time_point> paidStarts;
    std::set<std::string> eventClaimed;
};

std::optional<int> numberParam(const httplib::Request& request, const char* key)
{
    const std::string text = request.get_param_value(key);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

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

} // namespace

void registerAwardRoutes(httplib::Server& server, WorldState& world, WorldClock now)
{
    if (!now) {
        now = [] { return std::chrono::steady_clock::now(); };
    }
    auto book = std::make_shared<AwardBook>();

    server.Get("/cgi-bin/hurdle_game_award",
               [&world, now, book](const httplib::Request& request, httplib::Response& response) {
                   // The claim counts from its arrival, however long a stall holds the answer back.
                   const auto arrived = now();
                   if (!world.holdWhile([](const Scenario& s) { return s.stalls.award; })) {
                       return;
                   }
                   const std::string account = request.get_param_value("angel_uin");
                   const std::optional<int> gameId = numberParam(request, "id");
                   const std::string game = gameId ? std::to_string(*gameId) : std::string("?");
                   auto refuse = [&](const std::string& message, const std::string& reason) {
                       world.timeline().record("claim", account, game + " refused: " + reason);
                       answer(response, xmlReply(message));
                   };
                   // A refusal the client brought on itself by breaking a rule of the claim.
                   auto reject = [&](const std::string& message, const std::string& reason, const std::string& rule) {
                       world.timeline().record("violation", account, "award claim for game " + game + ": " + rule);
                       refuse(message, reason);
                   };

                   // An expired key is no fault of the client's: it renews it and claims again next cycle.
                   if (!world.gameKeyValid(account, request.get_param_value("angel_key"))) {
                       refuse("登录已经失效，请重新登录", "key");
                       return;
                   }
                   if (request.get_param_value("score") != "10000" || request.get_param_value("type") != "2") {
                       reject("参数错误", "query",
                              "score " + request.get_param_value("score") + " and type " +
                                  request.get_param_value("type") + " instead of 10000 and 2");
                       return;
                   }
                   const Prize* prize = nullptr;
                   for (const Prize& candidate : kPrizes) {
                       if (gameId && candidate.gameId == *gameId) {
                           prize = &candidate;
                       }
                   }
                   if (!prize) {
                       reject("没有这个小游戏", "game", "no such game");
                       return;
                   }
                   const auto cycle = world.farmCycle(account);
                   if (!cycle || cycle->gameId != prize->gameId) {
                       reject("你还没有开始游戏", "not started", "no cycle start of this game");
                       return;
                   }
                   const auto played = std::chrono::duration_cast<std::chrono::milliseconds>(arrived - cycle->start);
                   if (played < kCycleLength - kArrivalAllowance) {
                       reject("游戏时间太短，不能获得奖励", "early",
                              std::to_string(played.count()) + " ms after the cycle start, less than 38 s");
                       return;
                   }
                   if (!cycle->previousClosed) {
                       reject("上一局游戏还没有结束", "previous open", "the cycle before was not closed by 3.008D");
                       return;
                   }
                   const auto map = world.characterMap(account);
                   if (!map || *map != prize->map) {
                       reject("请先前往游戏所在的地图", "map",
                              "the character is on map " + (map ? std::to_string(*map) : std::string("?")) +
                                  ", not on map " + std::to_string(prize->map));
                       return;
                   }
                   {
                       std::lock_guard lock(book->mutex);
                       auto& paid = book->paidStarts[{account, prize->gameId}];
                       if (paid == cycle->start) {
                           reject("这局游戏的奖励已经领过了", "paid", "claimed twice for one cycle start");
                           return;
                       }
                       paid = cycle->start;
                   }
                   world.timeline().record("claim", account, game + " paid");
                   answer(response, xmlReply("成功获得奖励", prizeFields(*prize)));
               });

    server.Get("/cgi-bin/vip_summer", [&world, book](const httplib::Request& request, httplib::Response& response) {
        if (!world.holdWhile([](const Scenario& s) { return s.stalls.event; })) {
            return;
        }
        const std::string account = request.get_param_value("angel_uin");
        if (request.get_param_value("cmd") != "2") {
            answer(response, xmlReply("参数错误"));
            return;
        }
        if (!world.gameKeyValid(account, request.get_param_value("angel_key"))) {
            world.timeline().record("event", account, "refused: key");
            answer(response, xmlReply("登录已经失效，请重新登录"));
            return;
        }
        const auto player = world.account(account);
        if (!player || !player->vip) {
            world.timeline().record("event", account, "refused: not vip");
            answer(response, xmlReply(kRefusedVip));
            return;
        }
        bool first = false;
        {
            std::lock_guard lock(book->mutex);
            first = book->eventClaimed.insert(account).second;
        }
        world.timeline().record("event", account, first ? "paid" : "already paid");
        answer(response, xmlReply(first ? "恭喜你获得vip暑期礼包" : "你已经领取过暑期礼包了"));
    });
}

} // namespace tavrel::sandbox
