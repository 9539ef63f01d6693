/*
 * Holds the players and wild monsters of a scene; wildMonstersChanged is emitted only when a
 * monster place really changes, while changes to the players emit nothing here.
 */
#include "protocol/scene.h"

#include <algorithm>

namespace tavrel {

const ScenePlayer* Scene::findPlayer(std::uint32_t account) const
{
    for (const auto& player : m_players) {
        if (player.account == account) {
            return &player;
        }
    }
    return nullptr;
}

void Scene::takeSnapshot(std::vector<ScenePlayer>& snapshot)
{
    // The caller receives the former players in exchange. Pointers from findPlayer now refer to
    // elements of the caller's vector.
    std::swap(m_players, snapshot);
}

const ScenePlayer& Scene::addPlayer(ScenePlayer player)
{
    m_players.push_back(std::move(player));
    // Valid until the next change to m_players, as push_back may move the elements.
    return m_players.back();
}

const std::optional<WildMonster>& Scene::wildMonster(std::size_t place) const
{
    // Static, so that the returned reference outlives the call.
    static const std::optional<WildMonster> kNone;
    return place < m_monsters.size() ? m_monsters[place] : kNone;
}

void Scene::reportWildMonsters(const std::array<WildMonster, kMonsterPlaces>& monsters, std::size_t count)
{
    // Places from count onwards keep the monsters they had.
    count = std::min(count, m_monsters.size());
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (m_monsters[i] != monsters[i]) {
            m_monsters[i] = monsters[i];
            changed = true;
        }
    }
    if (changed) {
        emit wildMonstersChanged();
    }
}

void Scene::clearWildMonsters()
{
    if (std::none_of(m_monsters.begin(), m_monsters.end(), [](const auto& place) { return place.has_value(); })) {
        return;
    }
    m_monsters.fill(std::nullopt);
    emit wildMonstersChanged();
}

} // namespace tavrel
