#include "protocol/dispatcher.h"

#include "core/gbk.h"
#include "core/text.h"
#include "protocol/codec.h"
#include "protocol/packetfields.h"

namespace tavrel {

namespace {

constexpr std::string_view kBattleOver = "0030002";
// 过于频繁，小宠物们也会累的哦！
constexpr std::string_view kTooFrequentHex = "B9FDD3DAC6B5B7B1A3ACD0A1B3E8CEEFC3C7D2B2BBE1C0DBB5C4C5B6A3A1";
// param 0, length 10, first eight payload bytes zero
constexpr std::string_view kDurationHex = "000000000000000A0000000000000000";

int sceneKind(const std::string& code)
{
    if (code == "30003") {
        return 0;
    }
    if (code == "3000D") {
        return 1;
    }
    if (code == "3000E") {
        return 2;
    }
    if (code == "30011") {
        return 4;
    }
    if (code == "30013") {
        return 5;
    }
    return -1;
}

} // namespace

Dispatcher::Dispatcher(ProgramState& state, PacketSender& sender, Output& output, PacketHandlers handlers)
    : m_state(state), m_sender(sender), m_output(output), m_handlers(std::move(handlers))
{
}

void Dispatcher::dispatchPacket(std::string_view packetBytes)
{
    m_state.lastPacketHex = codec::bytesToHex(packetBytes);
    // Handlers get this packet's own text: lastPacketHex belongs to whatever packet came last.
    const std::string hex = m_state.lastPacketHex;
    const std::string code = packet::code(hex);

    if (code == "30001" && m_handlers.loginReply) {
        if (m_handlers.loginReply(hex) != LoginOutcome::Welcomed) {
            return;
        }
    }
    if (code == "30004" && m_handlers.mapChangeResult) {
        m_handlers.mapChangeResult(hex);
    }
    if (code == "F0004" && m_handlers.wildMonsters) {
        m_handlers.wildMonsters(hex);
    }
    if (code == "B0069" && m_handlers.petList) {
        m_handlers.petList(hex);
    }
    if (m_state.view.选择框2.get() && m_handlers.sceneEvent) {
        const int kind = sceneKind(code);
        if (kind >= 0) {
            m_handlers.sceneEvent(kind, hex);
        }
    }
    if (code == "30015" && m_handlers.characterInfo) {
        m_handlers.characterInfo(hex);
    }
    if (code == "B0004" && hex.find(kBattleOver) != std::string::npos) {
        m_state.battleEndedFlag = true;
        m_sender.sendPacket("95270000000B0069", "000000000000000400000000");
        m_sender.sendPacket("9527000000030015",
                            "0000001C00000004" + codec::accountHex(m_state.credentials.accountNumber));
    }
    if (code == "B0001" && hex.find(kTooFrequentHex) != std::string::npos) {
        m_state.tooFrequentFlag = true;
        m_output.showStatus(gbk("您的账号已经封号"));
    }
    if (hex.size() >= 56 && std::string_view(hex).substr(24, 32) == kDurationHex) {
        const long long seconds = text::numberOfText(codec::convertRadix(text::right(hex, 4), 16, 10));
        m_output.showDuration(std::to_string(seconds / 3600) + gbk("时") + std::to_string(seconds % 3600 / 60) +
                              gbk("分"));
    }
}

} // namespace tavrel
