#pragma once

#include "core/clock.h"
#include "core/config.h"
#include "core/jobscope.h"
#include "core/webclient.h"
#include "protocol/character.h"
#include "protocol/nametables.h"
#include "protocol/packetview.h"
#include "protocol/picturecache.h"
#include "protocol/scene.h"

#include <QCoroTask>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

// The wild monsters of a scene (F.0004): the ids of its places, up to the end of the packet.
struct WildMonsters {
    std::array<std::uint16_t, Scene::kMonsterPlaces> ids{};
    std::size_t count = 0;
};

CharacterDetails decodeCharacter(const PacketView& packet);
WildMonsters decodeWildMonsters(const PacketView& packet);

// The player's character (3.0015 reply, page "人物信息" with the layered avatar) and the wild
// monsters of the current scene (F.0004, the monster list of page "单刷").
class CharacterInfo {
public:
    CharacterInfo(const Config& config, const NameTables& names, Character& character, Scene& scene, Clock& clock,
                  WebClient& web);

    // The F.0004 packet: the monsters of the scene's places, by the names the name tables give.
    void onWildMonsters(const PacketView& packet);
    // The 3.0015 reply. The character's details are set at once. The nine avatar layers are fetched side by
    // side and published together when every fetch has ended, unless a reply with another avatar
    // came meanwhile; a layer that could not be fetched is left out.
    void onCharacterInfo(const PacketView& packet);

    // The resource path of avatar layer `layer` (0 the bottom, folder 9; then folders 1 to 8).
    static std::string avatarPath(std::size_t layer, std::uint32_t partId);

private:
    // Where a layer's picture is kept: its layer and part id, as its path.
    static std::uint64_t layerKey(std::size_t layer, std::uint32_t partId);
    // True when the avatar shown is these parts, every layer kept.
    bool showsKeptAvatar(const std::array<std::uint32_t, 9>& parts) const;
    QCoro::Task<> fetchAvatar(std::array<std::uint32_t, 9> parts, unsigned generation);

    const Config& m_config;
    Scene& m_scene;
    WebClient& m_web;
    const NameTables& m_names;
    Character& m_character;
    PictureCache<std::uint64_t> m_layers;         // by layerKey()
    std::array<std::uint32_t, 9> m_avatarParts{}; // of the latest fetch
    bool m_avatarOnItsWay = false;
    unsigned m_generation = 0;
    // Last: the fetches end before the members they fill go.
    JobScope m_fetches;
};

} // namespace tavrel
