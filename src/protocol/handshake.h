#pragma once

#include "core/clock.h"
#include "core/jobscope.h"
#include "core/output.h"
#include "core/programstate.h"
#include "protocol/packetsender.h"
#include "protocol/zoneconnector.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavrel {

// How the server answered the login.
enum class LoginOutcome { Welcomed, RoomFull, TooFrequent };

// Connecting to the zone server, passing its gateway, the login, and the background work that
// follows the welcome: the first state requests and the keep-alive chain.
class Handshake {
public:
    Handshake(ProgramState& state, Clock& clock, Output& output, PacketSender& sender, ZoneConnector& connector,
              std::function<void()> startEventClaim, std::function<void()> endProgram);

    // Connects (closing an earlier connection first), then sends the gateway header and the login
    // packet. When the connection fails the player is told and the program ends.
    QCoro::Task<> connectToZone();
    // The 3.0001 reply, as hex text. A full room reconnects at once; a welcome starts the
    // after-login work.
    LoginOutcome onLoginReply(const std::string& packetHex);
    // Before page `pageIndex` is shown: the character and pet requests that the page needs, each
    // sent once in the program's life.
    void firstVisitRequests(int pageIndex);

    static std::string gatewayHeaderHex(std::string_view zoneHostName);
    static std::string loginPacketHex(std::string_view accountHex, std::string_view gameKey);

private:
    void afterLoginJob(const std::string& loginReply);
    void startKeepAlive();
    QCoro::Task<> keepAlive();
    void requestCharacterInfo();
    void requestPetList();

    ProgramState& m_state;
    Output& m_output;
    PacketSender& m_sender;
    ZoneConnector& m_connector;
    std::function<void()> m_startEventClaim;
    std::function<void()> m_endProgram;
    unsigned m_connectAttempt = 0;
    bool m_keepAliveRunning = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Last, so that its jobs are cancelled before the members they use go.
    JobScope m_jobs;
};

} // namespace tavrel
