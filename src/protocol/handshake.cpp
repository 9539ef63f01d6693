#include "protocol/handshake.h"

#include "core/gbk.h"
#include "core/jobs.h"
#include "protocol/codec.h"
#include "protocol/packetfields.h"

namespace tavrel {

namespace {

constexpr Milliseconds kKeepAliveInterval{10000};
constexpr char kRoomFullHex[] = "D2D1C2FA";    // 已满
constexpr char kTooFrequentHex[] = "C6B5B7B1"; // 频繁

} // namespace

Handshake::Handshake(ProgramState& state, Clock& clock, Output& output, PacketSender& sender, ZoneConnector& connector,
                     std::function<void()> startEventClaim, std::function<void()> endProgram)
    : m_state(state), m_output(output), m_sender(sender), m_connector(connector),
      m_startEventClaim(std::move(startEventClaim)), m_endProgram(std::move(endProgram)), m_jobs(clock)
{
}

std::string Handshake::gatewayHeaderHex(std::string_view zoneHostName)
{
    std::string header = "tgw_l7_forward\r\nHost: ";
    header.append(zoneHostName).append(":443\r\n\r\n");
    return codec::bytesToHex(header);
}

std::string Handshake::loginPacketHex(std::string_view accountHex, std::string_view gameKey)
{
    return codec::composePacket("9527000000030001", accountHex, "000000000000004208BE" + codec::bytesToHex(gameKey));
}

QCoro::Task<> Handshake::connectToZone()
{
    const unsigned attempt = ++m_connectAttempt;
    std::weak_ptr<int> alive = m_alive;
    const bool connected = co_await m_connector.open(m_state.config.zoneAddress, m_state.config.zonePort);
    if (alive.expired() || attempt != m_connectAttempt) {
        co_return; // a newer attempt took over
    }
    if (!connected) {
        co_await m_output.message(gbk("与服务器连接失败"), gbk("提示"));
        if (!alive.expired() && m_endProgram) {
            m_endProgram();
        }
        co_return;
    }
    m_sender.sendHex(gatewayHeaderHex(m_state.config.zoneHostName));
    m_sender.sendHex(loginPacketHex(codec::accountHex(m_state.credentials.accountNumber), m_state.credentials.gameKey));
}

LoginOutcome Handshake::onLoginReply(const std::string& packetHex)
{
    static const std::string kRoomFull = gbk("房间已满，正在重新尝试。");
    if (packet::hexAt(packetHex, 10, 4) == kRoomFullHex) {
        m_output.showStatus(kRoomFull);
        spawn(connectToZone());
        return LoginOutcome::RoomFull;
    }
    if (packet::hexAt(packetHex, 22, 4) == kTooFrequentHex) {
        m_output.showStatus(kRoomFull);
        return LoginOutcome::TooFrequent;
    }
    afterLoginJob(packetHex);
    const std::string welcome = gbk("欢迎使用岚桉奇林王国脱机辅助 祝你今天有个好心情  ^_^  您已成功登陆到游戏");
    m_output.showStatus(welcome);
    m_output.appendRunLog(welcome);
    return LoginOutcome::Welcomed;
}

void Handshake::afterLoginJob(const std::string& loginReply)
{
    m_state.loginAccountHex = loginReply.size() >= 24 ? loginReply.substr(16, 8) : std::string();
    m_state.currentMapHex = packet::hexAt(loginReply, 8, 2);
    m_state.currentMapId = std::to_string(codec::hexToNumber(m_state.currentMapHex));
    m_state.currentMapName = codec::textBetweenFrom(m_state.remoteMapNames, "=" + m_state.currentMapId + "-", "-");
    m_state.view.标签1.set(m_state.currentMapName);
    m_sender.sendPacket("9527000000030003", "0000000000000002000D");
    startKeepAlive();
    if (m_startEventClaim) {
        m_startEventClaim();
    }
    if (!m_state.characterInfoRequested) {
        requestCharacterInfo();
    }
    if (!m_state.petInfoRequested) {
        requestPetList();
    }
}

void Handshake::startKeepAlive()
{
    // One chain for the program's life: a second welcome must not double the rate.
    if (m_keepAliveRunning) {
        return;
    }
    m_keepAliveRunning = true;
    m_jobs.run(keepAlive());
}

QCoro::Task<> Handshake::keepAlive()
{
    for (;;) {
        m_sender.sendPacket("9527000000030033", "0000000000000000");
        co_await m_jobs.pause(kKeepAliveInterval);
    }
}

void Handshake::requestCharacterInfo()
{
    m_sender.sendPacket("9527000000030015", "0000001C00000004" + m_state.loginAccountHex);
    m_state.characterInfoRequested = true;
}

void Handshake::requestPetList()
{
    m_sender.sendPacket("95270000000B0069", "000000000000000400000000");
    m_state.petInfoRequested = true;
}

void Handshake::firstVisitRequests(int pageIndex)
{
    // Before the welcome there is no account to ask about, and the after-login work sends both
    // requests anyway; a request now would go out malformed and use up its once-only flag.
    if (m_state.loginAccountHex.empty()) {
        return;
    }
    if ((pageIndex == 1 || pageIndex == 4) && !m_state.characterInfoRequested) {
        requestCharacterInfo();
    }
    if ((pageIndex == 2 || pageIndex == 4) && !m_state.petInfoRequested) {
        requestPetList();
    }
}

} // namespace tavrel
