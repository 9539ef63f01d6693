#include "protocol/handshake.h"

#include "core/cancellation.h"
#include "core/gbk.h"
#include "protocol/codec.h"
#include "protocol/requests.h"

namespace tavrel {

namespace {

constexpr Milliseconds kKeepAliveInterval{10000};
// The scene entered after the welcome, whatever the current map.
constexpr std::uint16_t kFirstScene = 0x000D;

// Payload offsets of a login reply.
constexpr std::size_t kMap = 8;          // 2 bytes
constexpr std::size_t kRoomFull = 10;    // 4 bytes: the GBK text 已满 when the room is full
constexpr std::size_t kTooFrequent = 22; // 4 bytes: the GBK text 频繁 when logins come too often
constexpr std::string_view kRoomFullText = "\xD2\xD1\xC2\xFA";
constexpr std::string_view kTooFrequentText = "\xC6\xB5\xB7\xB1";
constexpr std::size_t kAccountEnd = 12; // the header's account field ends at byte 12

} // namespace

LoginReply decodeLoginReply(const PacketView& packet)
{
    LoginReply reply;
    const std::string_view payload = packet.payload();
    if (payload.substr(std::min(kRoomFull, payload.size()), 4) == kRoomFullText) {
        reply.outcome = LoginOutcome::RoomFull;
    } else if (payload.substr(std::min(kTooFrequent, payload.size()), 4) == kTooFrequentText) {
        reply.outcome = LoginOutcome::TooFrequent;
    }
    if (packet.bytes().size() >= kAccountEnd) {
        reply.account = packet.account();
    }
    reply.map = static_cast<std::uint16_t>(packet.u16At(kMap));
    return reply;
}

Handshake::Handshake(const Config& config, Session& session, MapPosition& position, const NameTables& names,
                     Clock& clock, Output& output, PacketSender& sender, ZoneConnector& connector,
                     std::function<void()> startEventClaim, std::function<void()> endProgram)
    : m_config(config), m_session(session), m_position(position), m_output(output), m_sender(sender),
      m_connector(connector), m_names(names), m_startEventClaim(std::move(startEventClaim)),
      m_endProgram(std::move(endProgram)), m_keepAlive(clock), m_jobs(clock)
{
}

QCoro::Task<Handshake::Opened> Handshake::openAndLogin()
{
    const unsigned attempt = ++m_connectAttempt;
    const bool connected =
        co_await cancellable(m_connector.open(m_config.zoneAddress, m_config.zonePort), m_jobs.token());
    if (attempt != m_connectAttempt) {
        co_return Opened::Superseded; // a newer attempt took over
    }
    if (!connected) {
        co_return Opened::Failed;
    }
    m_sender.sendRaw(requests::gatewayHeader(m_config.zoneHostName));
    m_sender.send(requests::login(m_session.gameKey()));
    co_return Opened::Connected;
}

QCoro::Task<> Handshake::connectToZone()
{
    const Opened opened = co_await openAndLogin();
    if (opened != Opened::Failed) {
        co_return;
    }
    co_await cancellable(m_output.message(gbk("与服务器连接失败"), gbk("提示")), m_jobs.token());
    if (m_endProgram) {
        m_endProgram();
    }
}

QCoro::Task<Handshake::Opened> Handshake::reenter()
{
    m_reentering = true;
    return openAndLogin();
}

void Handshake::connectionLost()
{
    m_keepAlive.cancel();
    m_keepAliveRunning = false;
}

LoginOutcome Handshake::onLoginReply(const PacketView& packet)
{
    static const std::string kRoomFullStatus = gbk("房间已满，正在重新尝试。");
    const LoginReply reply = decodeLoginReply(packet);
    if (reply.outcome == LoginOutcome::RoomFull) {
        m_output.showStatus(kRoomFullStatus);
        if (!m_reentering) {
            m_jobs.run(connectToZone());
        }
    } else if (reply.outcome == LoginOutcome::TooFrequent) {
        if (!m_reentering) {
            m_output.showStatus(kRoomFullStatus);
        }
    } else {
        afterLoginJob(reply);
        const std::string welcome = gbk("欢迎使用岚桉奇林王国脱机辅助 祝你今天有个好心情  ^_^  您已成功登陆到游戏");
        m_output.showStatus(welcome);
        m_output.appendRunLog(welcome);
    }
    if (m_loginObserver) {
        m_loginObserver(reply.outcome);
    }
    return reply.outcome;
}

void Handshake::afterLoginJob(const LoginReply& reply)
{
    m_session.setLoginAccount(reply.account);
    m_position.moveTo(reply.map, m_names.mapName(reply.map));
    m_sender.send(requests::enterScene(kFirstScene));
    startKeepAlive();
    // The event reward is claimed once per program; the character and the pets are asked for on
    // every connection, which starts knowing nothing.
    const bool again = ++m_welcomes > 1;
    if (!again && m_startEventClaim) {
        m_startEventClaim();
    }
    if (again || !m_characterInfoRequested) {
        requestCharacterInfo();
    }
    if (again || !m_petInfoRequested) {
        requestPetList();
    }
}

void Handshake::startKeepAlive()
{
    // One chain per connection: a second welcome must not double the rate.
    if (m_keepAliveRunning) {
        return;
    }
    m_keepAliveRunning = true;
    m_keepAlive.run(keepAlive());
}

QCoro::Task<> Handshake::keepAlive()
{
    for (;;) {
        m_sender.send(requests::keepAlive());
        co_await m_keepAlive.pause(kKeepAliveInterval);
    }
}

void Handshake::requestCharacterInfo()
{
    m_sender.send(requests::characterInfo(m_session.loginAccount().value_or(0)));
    m_characterInfoRequested = true;
}

void Handshake::requestPetList()
{
    m_sender.send(requests::petList());
    m_petInfoRequested = true;
}

void Handshake::firstVisitRequests(int pageIndex)
{
    // Before the welcome there is no account to ask about, and the after-login work sends both
    // requests anyway; a request now would go out malformed and use up its once-only flag.
    if (!m_session.loginAccount()) {
        return;
    }
    if ((pageIndex == 1 || pageIndex == 4) && !m_characterInfoRequested) {
        requestCharacterInfo();
    }
    if ((pageIndex == 2 || pageIndex == 4) && !m_petInfoRequested) {
        requestPetList();
    }
}

} // namespace tavrel
