#include "protocol/dispatcher.h"

#include "core/gbk.h"
#include "protocol/codec.h"
#include "protocol/requests.h"

namespace tavrel {

namespace {

// The protocol's searches in a packet's hex text, at any digit.
const HexPattern& battleOver()
{
    static const HexPattern pattern("0030002");
    return pattern;
}

// 过于频繁，小宠物们也会累的哦！
const HexPattern& tooFrequent()
{
    static const HexPattern pattern("B9FDD3DAC6B5B7B1A3ACD0A1B3E8CEEFC3C7D2B2BBE1C0DBB5C4C5B6A3A1");
    return pattern;
}

// Bytes 12-27 of a packet that carries a duration: param 0, length 10, first eight payload bytes
// zero. The duration is in the packet's last two bytes.
constexpr std::size_t kDurationShapeAt = 12;
constexpr std::string_view kDurationShape("\0\0\0\0\0\0\0\x0A\0\0\0\0\0\0\0\0", 16);

int sceneKind(std::uint32_t packetCode)
{
    switch (packetCode) {
    case code::kSceneSnapshot:
        return 0;
    case code::kPlayerArrived:
        return 1;
    case code::kPlayerLeft:
        return 2;
    case code::kPlayerSaid:
        return 4;
    case code::kPlayerShortCode:
        return 5;
    default:
        return -1;
    }
}

// The seconds of a duration packet, or -1 when the packet carries none.
long long durationSeconds(std::string_view bytes)
{
    if (bytes.size() < kDurationShapeAt + kDurationShape.size() ||
        bytes.substr(kDurationShapeAt, kDurationShape.size()) != kDurationShape) {
        return -1;
    }
    const auto byte = [&](std::size_t fromEnd) { return static_cast<unsigned char>(bytes[bytes.size() - fromEnd]); };
    return byte(2) << 8 | byte(1);
}

void handOn(const std::function<void(const PacketView&)>& handler, const PacketView& packet)
{
    if (handler) {
        handler(packet);
    }
}

} // namespace

Dispatcher::Dispatcher(const Session& session, const Settings& settings, BattleReports& reports, PacketSender& sender,
                       Output& output, PacketHandlers handlers)
    : m_session(session), m_settings(settings), m_reports(reports), m_sender(sender), m_output(output),
      m_handlers(std::move(handlers))
{
}

void Dispatcher::dispatch(const PacketView& packet)
{
    m_reports.heard();
    // A packet has one code, so at most one of these steps is its own; the duration is looked
    // for in every packet after them.
    switch (const std::uint32_t packetCode = packet.code()) {
    case code::kLoginReply:
        if (m_handlers.loginReply && m_handlers.loginReply(packet) != LoginOutcome::Welcomed) {
            return;
        }
        break;
    case code::kMapChange:
        handOn(m_handlers.mapChangeResult, packet);
        break;
    case code::kWildMonsters:
        handOn(m_handlers.wildMonsters, packet);
        break;
    case code::kPetList:
        handOn(m_handlers.petList, packet);
        break;
    case code::kSceneSnapshot:
    case code::kPlayerArrived:
    case code::kPlayerLeft:
    case code::kPlayerSaid:
    case code::kPlayerShortCode:
        if (m_settings.showScenePlayers() && m_handlers.sceneEvent) {
            m_handlers.sceneEvent(sceneKind(packetCode), packet);
        }
        break;
    case code::kCharacterInfo:
        handOn(m_handlers.characterInfo, packet);
        break;
    case code::kBattleReport:
        if (battleOver().foundIn(packet.bytes())) {
            m_reports.reportBattleOver();
            m_sender.send(requests::petList());
            m_sender.send(requests::characterInfo(codec::accountValue(m_session.accountNumber())));
        }
        break;
    case code::kBattleStart:
        if (tooFrequent().foundIn(packet.bytes())) {
            m_output.showStatus(gbk("您的账号已经封号"));
            m_reports.reportTooFrequent();
        }
        break;
    default:
        break;
    }
    if (const long long seconds = durationSeconds(packet.bytes()); seconds >= 0) {
        m_output.showDuration(std::to_string(seconds / 3600) + gbk("时") + std::to_string(seconds % 3600 / 60) +
                              gbk("分"));
    }
}

} // namespace tavrel
