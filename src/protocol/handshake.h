#pragma once

#include "core/clock.h"
#include "core/config.h"
#include "core/jobscope.h"
#include "core/output.h"
#include "protocol/mapposition.h"
#include "protocol/nametables.h"
#include "protocol/packetsender.h"
#include "protocol/packetview.h"
#include "protocol/session.h"
#include "protocol/zoneconnector.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// How the server answered the login.
enum class LoginOutcome { Welcomed, RoomFull, TooFrequent };

// What a 3.0001 login reply says.
struct LoginReply {
    LoginOutcome outcome = LoginOutcome::Welcomed;
    std::optional<std::uint32_t> account; // the header's account field, when the reply holds it
    std::uint16_t map = 0;                // the current map
};

LoginReply decodeLoginReply(const PacketView& packet);

// Connecting to the zone server, passing its gateway, the login, and the background work that
// follows the welcome: the first state requests and the keep-alive chain.
class Handshake {
public:
    Handshake(const Config& config, Session& session, MapPosition& position, const NameTables& names, Clock& clock,
              Output& output, PacketSender& sender, ZoneConnector& connector, std::function<void()> startEventClaim,
              std::function<void()> endProgram);

    // How an attempt to open the connection ended.
    enum class Opened { Connected, Failed, Superseded };

    // Connects (closing an earlier connection first), then sends the gateway header and the login
    // packet. When the connection fails the player is told and the program ends. Ends with
    // JobCancelled when the handshake goes meanwhile.
    QCoro::Task<> connectToZone();
    // The same after a lost connection, without the message and the end: the caller tries again.
    // From the first re-entry on, a full room and a too-frequent refusal are left to the login
    // observer.
    QCoro::Task<Opened> reenter();
    // The connection is lost: the keep-alive chain ends with it (the next welcome starts one).
    void connectionLost();
    // Told the outcome of every login reply, after the handshake's own handling of it.
    void setLoginObserver(std::function<void(LoginOutcome)> observer) { m_loginObserver = std::move(observer); }
    // The 3.0001 reply. A full room reconnects at once; a welcome starts the after-login work.
    LoginOutcome onLoginReply(const PacketView& packet);
    // Before page `pageIndex` is shown: the character and pet requests that the page needs, each
    // sent once in the program's life.
    void firstVisitRequests(int pageIndex);

private:
    QCoro::Task<Opened> openAndLogin();
    void afterLoginJob(const LoginReply& reply);
    void startKeepAlive();
    QCoro::Task<> keepAlive();
    void requestCharacterInfo();
    void requestPetList();

    const Config& m_config;
    Session& m_session;
    MapPosition& m_position;
    Output& m_output;
    PacketSender& m_sender;
    ZoneConnector& m_connector;
    const NameTables& m_names;
    std::function<void()> m_startEventClaim;
    std::function<void()> m_endProgram;
    std::function<void(LoginOutcome)> m_loginObserver;
    unsigned m_connectAttempt = 0;
    bool m_reentering = false;
    int m_welcomes = 0;
    // Each asked for once in the program's life on a page's first visit, and again after every
    // welcome.
    bool m_characterInfoRequested = false;
    bool m_petInfoRequested = false;
    bool m_keepAliveRunning = false;
    // Last, so that their jobs are cancelled before the members they use go: the keep-alive chain
    // of the connection (ended with it), and the connection attempts.
    JobScope m_keepAlive;
    JobScope m_jobs;
};

} // namespace tavrel
