#include "protocol/characterinfo.h"

#include "core/gbk.h"
#include "core/jobs.h"
#include "protocol/codec.h"
#include "protocol/packetfields.h"

#include <optional>
#include <vector>

namespace tavrel {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

} // namespace

CharacterInfo::CharacterInfo(ProgramState& state, WebClient& web) : m_state(state), m_view(state.view), m_web(web)
{
}

void CharacterInfo::onWildMonsters(const std::string& packetHex)
{
    static const std::string kNumber = gbk("序号：");
    static const std::string kPet = gbk(" | 宠物：");
    for (std::size_t i = 1; i <= 10; ++i) {
        const std::string monsterHex = packet::hexAt(packetHex, 7 * i - 1, 2);
        if (monsterHex.size() < 4) {
            break; // the packet ends before this place
        }
        const std::string id = std::to_string(codec::hexToNumber(monsterHex));
        const std::string name = codec::textBetweenFrom(m_state.remotePetNames, "[" + id, "]");
        m_state.wildMonsterHex[i - 1] = monsterHex;
        m_state.wildMonsterNames[i - 1] = name;
        // The menu has fewer entries than places; writes past its end do nothing.
        m_view.组件_列表_野怪.setEntry(static_cast<int>(i) - 1, kNumber + id + kPet + name);
    }
}

std::array<std::pair<std::string, std::string>, 9> CharacterInfo::avatarParts(const std::string& packetHex)
{
    std::array<std::pair<std::string, std::string>, 9> parts;
    // The part at offset 94 lies at the bottom, then offsets 62, 66, ... 90 in folders 1 to 8.
    parts[0] = {"9", packet::decimal(packet::nibblesAt(packetHex, 94, 7))};
    for (std::size_t k = 0; k < 8; ++k) {
        parts[k + 1] = {std::to_string(k + 1), packet::decimal(packet::nibblesAt(packetHex, 62 + 4 * k, 7))};
    }
    return parts;
}

std::string CharacterInfo::avatarPath(const std::string& folder, const std::string& partId)
{
    return "/res/avatar/" + folder + "/" + partId + "_big.png";
}

void CharacterInfo::onCharacterInfo(const std::string& packetHex)
{
    using packet::decimal;
    using packet::hexAt;
    using packet::nibblesAt;

    m_view.标签_人物_号码.set(decimal(hexAt(packetHex, 6, 4)));
    m_view.标签_人物_名称.set(packet::textOf(hexAt(packetHex, 10, 16)));
    m_view.标签_人物_姓名.set(m_view.标签_人物_名称.get());
    m_view.标签_人物_等级.set(decimal(hexAt(packetHex, 31, 1)));
    m_view.标签_人物_学分.set(decimal(nibblesAt(packetHex, 32, 7)) + "/" + decimal(nibblesAt(packetHex, 36, 7)));
    m_view.标签_人物_体能.set(decimal(hexAt(packetHex, 45, 3)));
    m_view.标签_人物_智慧.set(decimal(hexAt(packetHex, 49, 3)));
    m_view.标签_人物_魅力.set(decimal(hexAt(packetHex, 53, 3)));
    m_view.标签_人物_奇林贝.set(decimal(nibblesAt(packetHex, 56, 7)));

    std::array<std::string, 9> paths;
    const auto parts = avatarParts(packetHex);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        paths[i] = avatarPath(parts[i].first, parts[i].second);
    }
    // Replies come after every battle. One with the avatar already on its way waits for that
    // fetch: starting over each time would never let a slow layer's avatar appear.
    if (m_avatarOnItsWay && paths == m_avatarPaths) {
        return;
    }
    m_avatarPaths = paths;
    m_avatarOnItsWay = true;
    ++m_generation;
    spawn(fetchAvatar(std::move(paths), m_generation, m_alive));
}

QCoro::Task<> CharacterInfo::fetchAvatar(std::array<std::string, 9> paths, unsigned generation,
                                         std::weak_ptr<int> alive)
{
    // Every layer not yet kept is asked for at once; the answers are then taken in layer order.
    std::array<std::string, 9> pictures;
    std::array<std::optional<QCoro::Task<std::string>>, 9> reads;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (auto kept = m_layers.find(paths[i])) {
            pictures[i] = std::move(*kept);
        } else {
            reads[i].emplace(m_web.readUrl("http://" + m_state.config.resourceHost + paths[i]));
        }
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (reads[i]) {
            pictures[i] = co_await *reads[i];
        }
    }
    if (alive.expired() || generation != m_generation) {
        co_return; // gone, or a reply with another avatar took over
    }
    m_avatarOnItsWay = false;

    std::vector<std::string> layers;
    layers.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (reads[i] && pictures[i].starts_with(kPngSignature)) {
            m_layers.keep(paths[i], pictures[i]); // an error page is not worth keeping
        }
        if (!pictures[i].empty()) { // a failed or timed-out layer is left out
            layers.push_back(std::move(pictures[i]));
        }
    }
    m_view.avatarLayers.set(std::move(layers));
}

} // namespace tavrel
