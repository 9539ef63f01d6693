#pragma once

#include <QObject>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

struct ScenePlayer {
    std::uint32_t account = 0;
    std::string nickname;

    bool operator==(const ScenePlayer&) const = default;
};

// A wild monster of the scene: its pet id and the name the name tables give it.
struct WildMonster {
    std::uint16_t id = 0;
    std::string name;

    bool operator==(const WildMonster&) const = default;
};

// The current scene: the players the server has told of, and the wild monsters of its places.
class Scene : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMonsterPlaces = 10;

    const std::vector<ScenePlayer>& players() const { return m_players; }
    // The player of that account; none when the scene has not told of one.
    const ScenePlayer* findPlayer(std::uint32_t account) const;
    // A snapshot replaces the players; `snapshot` gets the old list's storage for the next one.
    void takeSnapshot(std::vector<ScenePlayer>& snapshot);
    const ScenePlayer& addPlayer(ScenePlayer player);

    // The monster of place `place` (0-based), as last reported since the scene was entered; none
    // for a place not reported, or one outside the ten.
    const std::optional<WildMonster>& wildMonster(std::size_t place) const;
    // The first `count` places, from a report; the places after them keep what they had.
    void reportWildMonsters(const std::array<WildMonster, kMonsterPlaces>& monsters, std::size_t count);
    // The player left the scene: no place holds a monster.
    void clearWildMonsters();

signals:
    void wildMonstersChanged();

private:
    std::vector<ScenePlayer> m_players;
    std::array<std::optional<WildMonster>, kMonsterPlaces> m_monsters;
};

} // namespace tavrel
