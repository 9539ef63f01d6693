#pragma once

#include "core/programstate.h"
#include "core/webclient.h"
#include "protocol/picturecache.h"

#include <QCoroTask>

#include <array>
#include <memory>
#include <string>
#include <utility>

namespace tavrel {

// The player's character (3.0015 reply, page "人物信息" with the layered avatar) and the wild
// monsters of the current scene (F.0004, the monster list of page "单刷").
class CharacterInfo {
public:
    CharacterInfo(ProgramState& state, WebClient& web);

    // The F.0004 packet, as hex text.
    void onWildMonsters(const std::string& packetHex);
    // The 3.0015 reply, as hex text. The labels are set at once. The nine avatar layers are
    // fetched side by side and published together when every fetch has ended, unless a reply
    // with another avatar came meanwhile; a layer that could not be fetched is left out.
    void onCharacterInfo(const std::string& packetHex);

    // The nine avatar layers of a reply, bottom first: (folder, part id).
    static std::array<std::pair<std::string, std::string>, 9> avatarParts(const std::string& packetHex);
    static std::string avatarPath(const std::string& folder, const std::string& partId);

private:
    QCoro::Task<> fetchAvatar(std::array<std::string, 9> paths, unsigned generation, std::weak_ptr<int> alive);

    ProgramState& m_state;
    ViewState& m_view;
    WebClient& m_web;
    PictureCache m_layers;
    std::array<std::string, 9> m_avatarPaths; // of the latest fetch
    bool m_avatarOnItsWay = false;
    unsigned m_generation = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavrel
