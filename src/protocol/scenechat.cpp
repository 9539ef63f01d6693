/*
 * Turns scene packets into player lists and run log lines, and sends the player's own chat. A
 * snapshot is decoded into m_snapshot and handed to the Scene; an event about one player becomes a
 * PlayerEvent, matched by account to a player the Scene knows. Both paths end in logLine, which
 * builds its text in the shared m_line. Chat goes the other way, from say through sayText to the
 * log and the packet sender.
 */
#include "protocol/scenechat.h"

#include "core/gbk.h"
#include "protocol/codec.h"
#include "protocol/requests.h"

#include <algorithm>
#include <charconv>

namespace tavrel {

namespace {

// Payload offsets of the scene packets.
constexpr std::size_t kSnapshotAccount = 134;  // 4 bytes, entry k at + kSnapshotStride * k
constexpr std::size_t kSnapshotNickname = 138; // 17 bytes of GBK, likewise
constexpr std::size_t kSnapshotNicknameWidth = 17;
// Entry 2, for example, has its account at 134 + 2 * 124 = 382 and its nickname at 386.
constexpr std::size_t kSnapshotStride = 124;
constexpr std::size_t kMaxSnapshotEntries = 500;
constexpr std::size_t kAccount = 0;         // 4 bytes, every other event
constexpr std::size_t kArrivalNickname = 4; // 16 bytes of GBK
constexpr std::size_t kArrivalNicknameWidth = 16;
constexpr std::size_t kSpeechLength = 7; // 1 byte
constexpr std::size_t kSpeechText = 8;   // that many bytes of GBK
constexpr std::size_t kShortCode = 12;   // 3 digits from the low nibble
constexpr std::size_t kShortCodeDigits = 3;

// The say packet carries the text length and the payload length in 16-bit fields.
constexpr std::size_t kMaxChatBytes = 0xFFFF - 4;

// The longest prefix of at most `limit` bytes that does not cut a double-byte character.
std::string wholeCharacters(const std::string& text, std::size_t limit)
{
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t width = static_cast<unsigned char>(text[end]) >= 0x80 ? 2 : 1;
        // With a limit of 4, one ASCII letter and two double-byte characters end at 1, 3 and 5, so
        // the cut falls at 3.
        if (end + width > limit) {
            break;
        }
        end += width;
    }
    // A lone high byte at the end counts as two, which can put `end` one past the text.
    return text.substr(0, std::min(end, text.size()));
}

} // namespace

void decodeSceneSnapshot(const PacketView& packet, std::vector<ScenePlayer>& players)
{
    players.clear();
    const std::size_t size = packet.payload().size();
    if (size >= kSnapshotAccount + 4) {
        // The size check above keeps this subtraction from wrapping; 262 bytes give (262 - 138) /
        // 124 + 1 = 2 entries.
        players.reserve(std::min(kMaxSnapshotEntries, (size - kSnapshotAccount - 4) / kSnapshotStride + 1));
    }
    for (std::size_t k = 0; k < kMaxSnapshotEntries; ++k) {
        const std::size_t at = kSnapshotStride * k;
        // The account alone decides whether an entry exists; its nickname's range is not checked
        // here.
        if (!packet.holds(kSnapshotAccount + at, 4)) {
            break; // the packet has ended
        }
        players.push_back(
            {packet.u32At(kSnapshotAccount + at), packet.gbkField(kSnapshotNickname + at, kSnapshotNicknameWidth)});
    }
}

std::optional<PlayerEvent> decodePlayerEvent(int kind, const PacketView& packet)
{
    if (!packet.holds(kAccount, 4)) {
        return std::nullopt;
    }
    PlayerEvent event{packet.u32At(kAccount), {}};
    switch (kind) {
    case SceneChat::Arrival:
        event.text = packet.gbkField(kArrivalNickname, kArrivalNicknameWidth);
        break;
    case SceneChat::Speech:
        event.text = packet.gbkField(kSpeechText, packet.u8At(kSpeechLength));
        break;
    case SceneChat::ShortCode:
        event.text = packet.nibbleText(kShortCode, kShortCodeDigits);
        break;
    default:
        break;
    }
    return event;
}

SceneChat::SceneChat(Scene& scene, const MapPosition& position, Output& output, PacketSender& sender)
    : m_scene(scene), m_position(position), m_output(output), m_sender(sender)
{
}

void SceneChat::logLine(const ScenePlayer& player, const std::string& tail, std::string_view text)
{
    // This local label hides the payload offset of the same name.
    static const std::string kAccount = gbk("账号：");
    static const std::string kNickname = gbk(" 昵称：");
    // Room for the ten digits of 4294967295; to_chars writes no terminator, so the end pointer
    // marks the length.
    char account[16];
    const auto accountEnd = std::to_chars(account, account + sizeof account, player.account).ptr;
    m_line.assign(kAccount).append(account, accountEnd).append(kNickname).append(player.nickname);
    m_line.append(tail).append(text);
    m_output.appendRunLog(m_line);
}

void SceneChat::onSceneEvent(int kind, const PacketView& packet)
{
    static const std::string kEntered = gbk(" |进入地图");
    static const std::string kLeft = gbk(" |离开地图");
    static const std::string kSaid = gbk(" |说：");

    if (kind == Snapshot) {
        decodeSceneSnapshot(packet, m_snapshot);
        // A snapshot without any entry leaves the list as it was.
        if (m_snapshot.empty()) {
            return;
        }
        // The old list's storage takes the next snapshot.
        m_scene.takeSnapshot(m_snapshot);
        // Read from the scene, because m_snapshot has given up the new players by now.
        for (const ScenePlayer& player : m_scene.players()) {
            logLine(player, kEntered);
        }
        return;
    }

    const std::optional<PlayerEvent> event = decodePlayerEvent(kind, packet);
    if (!event) {
        return;
    }
    const ScenePlayer* player = m_scene.findPlayer(event->account);
    switch (kind) {
    case Arrival:
        // A repeated arrival adds no second entry and no log line, and the known nickname stays.
        if (player == nullptr) {
            logLine(m_scene.addPlayer({event->account, event->text}), kEntered);
        }
        break;
    case Departure:
        if (player != nullptr) {
            logLine(*player, kLeft);
        }
        break;
    case Speech:
    case ShortCode:
        // Without a known player there is no nickname to log, so the words are dropped.
        if (player != nullptr) {
            logLine(*player, kSaid, event->text);
        }
        break;
    default:
        break;
    }
}

void SceneChat::sayText(const std::string& text)
{
    // Cut once, so that the log and the packet carry the same text: double-byte characters alone
    // fill 65530 of the 65531 bytes.
    const std::string line = wholeCharacters(text, kMaxChatBytes);
    m_output.appendRunLog(gbk("我说：") + line);
    m_sender.send(requests::say(m_position.id(), line));
}

bool SceneChat::say(const std::string& text)
{
    // The check is made here alone; sayText would log and send an empty line.
    if (text.empty()) {
        return false;
    }
    sayText(text);
    return true;
}

} // namespace tavrel
