#pragma once

#include <QObject>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// What a 3.0015 reply says about the player's character.
struct CharacterDetails {
    std::uint32_t account = 0;
    std::string name;
    std::uint32_t level = 0;
    std::array<std::uint32_t, 2> credits{}; // the two numbers of 标签_人物_学分
    std::uint32_t stamina = 0;
    std::uint32_t wisdom = 0;
    std::uint32_t charm = 0;
    std::uint32_t coins = 0;
    // The avatar's part ids, bottom layer first: folder 9, then folders 1 to 8.
    std::array<std::uint32_t, 9> avatarParts{};

    bool operator==(const CharacterDetails&) const = default;
};

// The player's character: what the latest 3.0015 reply said, the avatar's pictures, and whether
// the event claim found the player to be a VIP.
class Character : public QObject {
    Q_OBJECT
public:
    // None before the first reply.
    const std::optional<CharacterDetails>& details() const { return m_details; }
    // PNG/JPEG bytes, bottom layer first.
    const std::vector<std::string>& avatarLayers() const { return m_avatarLayers; }
    bool isVip() const { return m_vip; }

    void setDetails(const CharacterDetails& details);
    void setAvatarLayers(std::vector<std::string> layers);
    void setVip(bool vip);

signals:
    void detailsChanged();
    void avatarLayersChanged();
    void vipChanged();

private:
    std::optional<CharacterDetails> m_details;
    std::vector<std::string> m_avatarLayers;
    bool m_vip = false;
};

} // namespace tavrel
