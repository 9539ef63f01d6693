#include "protocol/scenechat.h"

#include "core/gbk.h"
#include "protocol/codec.h"
#include "protocol/packetfields.h"

#include <cstdio>

namespace tavrel {

namespace {

constexpr std::size_t kMaxSnapshotEntries = 500;
// The say packet carries the text length and the payload length in 16-bit fields.
constexpr std::size_t kMaxChatBytes = 0xFFFF - 4;

std::string hex4(std::size_t value)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04zX", value & 0xFFFF);
    return digits;
}

// The longest prefix of at most `limit` bytes that does not cut a double-byte character.
std::string wholeCharacters(const std::string& text, std::size_t limit)
{
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t width = static_cast<unsigned char>(text[end]) >= 0x80 ? 2 : 1;
        if (end + width > limit) {
            break;
        }
        end += width;
    }
    return text.substr(0, std::min(end, text.size()));
}

} // namespace

SceneChat::SceneChat(ProgramState& state, Output& output, PacketSender& sender)
    : m_state(state), m_output(output), m_sender(sender)
{
}

const ScenePlayer* SceneChat::findPlayer(const std::string& playerHex) const
{
    for (const auto& player : m_state.scenePlayers) {
        if (player.playerHex == playerHex) {
            return &player;
        }
    }
    return nullptr;
}

void SceneChat::logLine(const ScenePlayer& player, const std::string& tail)
{
    static const std::string kAccount = gbk("账号：");
    static const std::string kNickname = gbk(" 昵称：");
    m_output.appendRunLog(kAccount + player.playerId + kNickname + player.nickname + tail);
}

void SceneChat::onSceneEvent(int kind, const std::string& packetHex)
{
    static const std::string kEntered = gbk(" |进入地图");
    static const std::string kLeft = gbk(" |离开地图");
    static const std::string kSaid = gbk(" |说：");

    if (kind == Snapshot) {
        for (std::size_t k = 0; k < kMaxSnapshotEntries; ++k) {
            const std::string account = packet::hexAt(packetHex, 134 + 124 * k, 4);
            if (account.size() < 8) {
                break; // the packet has ended
            }
            // Each entry keeps the list exactly as long as the entries read so far.
            m_state.scenePlayers.resize(k + 1);
            ScenePlayer& player = m_state.scenePlayers[k];
            player = {account, packet::decimal(account), packet::textOf(packet::hexAt(packetHex, 138 + 124 * k, 17))};
            logLine(player, kEntered);
        }
        return;
    }

    const std::string account = packet::hexAt(packetHex, 0, 4);
    if (account.size() < 8) {
        return;
    }
    const ScenePlayer* player = findPlayer(account);
    switch (kind) {
    case Arrival:
        if (player == nullptr) {
            m_state.scenePlayers.push_back(
                {account, packet::decimal(account), packet::textOf(packet::hexAt(packetHex, 4, 16))});
            logLine(m_state.scenePlayers.back(), kEntered);
        }
        break;
    case Departure:
        if (player != nullptr) {
            logLine(*player, kLeft);
        }
        break;
    case Speech:
        if (player != nullptr) {
            const auto length = static_cast<std::size_t>(codec::hexToNumber(packet::hexAt(packetHex, 7, 1)));
            logLine(*player, kSaid + packet::textOf(packet::hexAt(packetHex, 8, length)));
        }
        break;
    case ShortCode:
        if (player != nullptr) {
            logLine(*player, kSaid + packet::nibblesAt(packetHex, 12, 3));
        }
        break;
    default:
        break;
    }
}

void SceneChat::sayText(const std::string& text)
{
    const std::string line = wholeCharacters(text, kMaxChatBytes);
    m_output.appendRunLog(gbk("我说：") + line);
    std::string mapHex = m_state.currentMapHex;
    if (mapHex.size() < 4) {
        mapHex.insert(0, 4 - mapHex.size(), '0');
    }
    const std::size_t n = line.size();
    m_sender.sendPacket("9527000000030010", "000000000000" + hex4(n + 4) + mapHex.substr(mapHex.size() - 4) + hex4(n) +
                                                codec::bytesToHex(line));
}

void SceneChat::chatSubmitted()
{
    const std::string text = m_state.view.编辑框1.get();
    if (text.empty()) {
        return;
    }
    sayText(text);
    m_state.view.编辑框1.set({});
}

} // namespace tavrel
