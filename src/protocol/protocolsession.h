#pragma once

#include "core/clock.h"
#include "core/config.h"
#include "core/output.h"
#include "core/settings.h"
#include "core/webclient.h"
#include "protocol/battlereports.h"
#include "protocol/characterinfo.h"
#include "protocol/dispatcher.h"
#include "protocol/handshake.h"
#include "protocol/mapposition.h"
#include "protocol/packetframer.h"
#include "protocol/packetsender.h"
#include "protocol/packetview.h"
#include "protocol/petlist.h"
#include "protocol/protocolowners.h"
#include "protocol/scene.h"
#include "protocol/scenechat.h"
#include "protocol/zoneconnection.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavrel {

// What the game connection needs from other subsystems.
struct ProtocolHooks {
    std::function<void()> endProgram;
    std::function<void()> startEventClaim;
    // The 3.0004 map-change reply.
    std::function<void(const PacketView& packet)> mapChangeResult;
    // The zone server welcomed the login. (These two have defaults, so the hooks may still be given
    // by position without them.)
    std::function<void()> welcomed = {};
    // A pet list has been published into the roster (all empty when it was refused).
    std::function<void(const std::array<PetSlot, 6>& pets)> petListArrived = {};
};

// The whole game connection: 客户1, the packet sender, the handshake, the dispatcher and the
// packet handlers, wired together; the pet list fills the owners' pet roster.
class ProtocolSession {
public:
    // Talks to the zone server through its own ZoneConnection.
    ProtocolSession(const Config& config, ProtocolOwners& owners, const NameTables& names, const Settings& settings,
                    Clock& clock, Output& output, WebClient& web, ProtocolHooks hooks);
    // Talks through the given link and connector instead (tests, benchmarks, fuzzing); received
    // bytes are then fed through receive().
    ProtocolSession(const Config& config, ProtocolOwners& owners, const NameTables& names, const Settings& settings,
                    Clock& clock, Output& output, WebClient& web, ProtocolHooks hooks, PacketLink& link,
                    ZoneConnector& connector);
    ~ProtocolSession();
    ProtocolSession(const ProtocolSession&) = delete;
    ProtocolSession& operator=(const ProtocolSession&) = delete;

    QCoro::Task<> connectToZone() { return m_handshake.connectToZone(); }
    void firstVisitRequests(int pageIndex) { m_handshake.firstVisitRequests(pageIndex); }
    // Bytes from the stream, in any cut: framed, then dispatched packet by packet.
    void receive(std::string_view bytes);
    // Forgets a partly received packet (the stream starts again).
    void resetStream() { m_framer.reset(); }

    PacketSender& sender() { return m_sender; }
    Dispatcher& dispatcher() { return m_dispatcher; }
    Handshake& handshake() { return m_handshake; }
    PetList& pets() { return m_pets; }
    CharacterInfo& character() { return m_character; }
    SceneChat& chat() { return m_chat; }
    // The owners' current map, from the welcome on.
    MapPosition& mapPosition() { return m_position; }
    // The owners' players and wild monsters of the current scene.
    Scene& scene() { return m_scene; }
    // What the server reports about battles, for the battle jobs.
    BattleReports& battleReports() { return m_reports; }
    // The zone connection, when the session owns one.
    ZoneConnection* connection() { return m_connection.get(); }

private:
    ProtocolSession(const Config& config, ProtocolOwners& owners, const NameTables& names, const Settings& settings,
                    Clock& clock, Output& output, WebClient& web, ProtocolHooks hooks,
                    std::unique_ptr<ZoneConnection> connection, PacketLink* link, ZoneConnector* connector);

    ProtocolHooks m_hooks;
    MapPosition& m_position;
    Scene& m_scene;
    std::unique_ptr<ZoneConnection> m_connection;
    PacketSender m_sender;
    Handshake m_handshake;
    PetList m_pets;
    CharacterInfo m_character;
    SceneChat m_chat;
    BattleReports m_reports;
    Dispatcher m_dispatcher;
    PacketFramer m_framer;
};

} // namespace tavrel
