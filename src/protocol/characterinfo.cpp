#include "protocol/characterinfo.h"

#include "core/gbk.h"

#include <optional>
#include <vector>

namespace tavrel {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Payload offsets of a 3.0015 reply; the 7-digit numbers start at the low nibble of their byte.
constexpr std::size_t kAccount = 6; // 4 bytes
constexpr std::size_t kName = 10;   // 16 bytes of GBK
constexpr std::size_t kNameWidth = 16;
constexpr std::size_t kLevel = 31;         // 1 byte
constexpr std::size_t kCredits = 32;       // 7 digits
constexpr std::size_t kCreditsSecond = 36; // 7 digits
constexpr std::size_t kStamina = 45;       // 3 bytes
constexpr std::size_t kWisdom = 49;        // 3 bytes
constexpr std::size_t kCharm = 53;         // 3 bytes
constexpr std::size_t kCoins = 56;         // 7 digits
constexpr std::size_t kAvatarBottom = 94;  // 7 digits, folder 9
constexpr std::size_t kAvatarLayers = 62;  // 7 digits each, folders 1 to 8, kAvatarStride apart
constexpr std::size_t kAvatarStride = 4;
constexpr std::size_t kDigits = 7;

// Payload offset of wild monster place i (1-based), 2 bytes each.
constexpr std::size_t monsterPlace(std::size_t i)
{
    return 7 * i - 1;
}

} // namespace

CharacterDetails decodeCharacter(const PacketView& packet)
{
    CharacterDetails details;
    details.account = packet.u32At(kAccount);
    details.name = packet.gbkField(kName, kNameWidth);
    details.level = packet.u8At(kLevel);
    details.credits = {packet.nibblesAt(kCredits, kDigits), packet.nibblesAt(kCreditsSecond, kDigits)};
    details.stamina = packet.u24At(kStamina);
    details.wisdom = packet.u24At(kWisdom);
    details.charm = packet.u24At(kCharm);
    details.coins = packet.nibblesAt(kCoins, kDigits);
    details.avatarParts[0] = packet.nibblesAt(kAvatarBottom, kDigits);
    for (std::size_t k = 0; k < 8; ++k) {
        details.avatarParts[k + 1] = packet.nibblesAt(kAvatarLayers + kAvatarStride * k, kDigits);
    }
    return details;
}

WildMonsters decodeWildMonsters(const PacketView& packet)
{
    WildMonsters monsters;
    for (std::size_t i = 1; i <= monsters.ids.size() && packet.holds(monsterPlace(i), 2); ++i) {
        monsters.ids[monsters.count++] = static_cast<std::uint16_t>(packet.u16At(monsterPlace(i)));
    }
    return monsters;
}

CharacterInfo::CharacterInfo(const Config& config, const NameTables& names, Character& character, Scene& scene,
                             Clock& clock, WebClient& web)
    : m_config(config), m_scene(scene), m_web(web), m_names(names), m_character(character), m_fetches(clock)
{
}

void CharacterInfo::onWildMonsters(const PacketView& packet)
{
    const WildMonsters monsters = decodeWildMonsters(packet);
    std::array<WildMonster, Scene::kMonsterPlaces> named;
    for (std::size_t i = 0; i < monsters.count; ++i) {
        named[i] = {monsters.ids[i], m_names.petName(monsters.ids[i])};
    }
    m_scene.reportWildMonsters(named, monsters.count);
}

std::string CharacterInfo::avatarPath(std::size_t layer, std::uint32_t partId)
{
    const std::string folder = layer == 0 ? "9" : std::to_string(layer);
    return "/res/avatar/" + folder + "/" + std::to_string(partId) + "_big.png";
}

std::uint64_t CharacterInfo::layerKey(std::size_t layer, std::uint32_t partId)
{
    return static_cast<std::uint64_t>(layer) << 32 | partId;
}

bool CharacterInfo::showsKeptAvatar(const std::array<std::uint32_t, 9>& parts) const
{
    const std::vector<std::string>& shown = m_character.avatarLayers();
    if (shown.size() != parts.size()) {
        return false;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string* kept = m_layers.find(layerKey(i, parts[i]));
        if (kept == nullptr || *kept != shown[i]) {
            return false;
        }
    }
    return true;
}

void CharacterInfo::onCharacterInfo(const PacketView& packet)
{
    const CharacterDetails details = decodeCharacter(packet);
    m_character.setDetails(details);

    // Replies come after every battle. One with the avatar already on its way waits for that
    // fetch: starting over each time would never let a slow layer's avatar appear.
    if (m_avatarOnItsWay && details.avatarParts == m_avatarParts) {
        return;
    }
    m_avatarParts = details.avatarParts;
    ++m_generation;
    // An avatar shown whole from kept layers stays as it is: a fetch would show it again.
    if (showsKeptAvatar(details.avatarParts)) {
        m_avatarOnItsWay = false;
        return;
    }
    m_avatarOnItsWay = true;
    m_fetches.run(fetchAvatar(details.avatarParts, m_generation));
}

QCoro::Task<> CharacterInfo::fetchAvatar(std::array<std::uint32_t, 9> parts, unsigned generation)
{
    // Every layer not yet kept is asked for at once; the answers are then taken in layer order.
    std::array<std::string, 9> pictures;
    std::array<std::optional<QCoro::Task<std::string>>, 9> reads;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (const std::string* kept = m_layers.find(layerKey(i, parts[i]))) {
            pictures[i] = *kept;
        } else {
            reads[i].emplace(
                m_web.readUrl("http://" + m_config.resourceHost + avatarPath(i, parts[i]), m_fetches.token()));
        }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (reads[i]) {
            pictures[i] = co_await *reads[i];
        }
    }
    if (generation != m_generation) {
        co_return; // a reply with another avatar took over
    }
    m_avatarOnItsWay = false;

    std::vector<std::string> layers;
    layers.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (reads[i] && pictures[i].starts_with(kPngSignature)) {
            m_layers.keep(layerKey(i, parts[i]), pictures[i]); // an error page is not worth keeping
        }
        if (!pictures[i].empty()) { // a failed or timed-out layer is left out
            layers.push_back(std::move(pictures[i]));
        }
    }
    m_character.setAvatarLayers(std::move(layers));
}

} // namespace tavrel
