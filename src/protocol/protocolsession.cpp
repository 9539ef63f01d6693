/*
 * Wires the parts of the game connection together. Packets reach m_dispatcher from the owned
 * ZoneConnection's packet handler, or through receive(), which first cuts raw bytes into packets;
 * the dispatcher is given lambdas that lead on to the handshake, the character, the pets, the chat
 * and the hooks. Both public constructors delegate to the private one, which works with either an
 * owned connection or a given link and connector.
 */
#include "protocol/protocolsession.h"

namespace tavrel {

ProtocolSession::ProtocolSession(const Config& config, ProtocolOwners& owners, const NameTables& names,
                                 const Settings& settings, Clock& clock, Output& output, WebClient& web,
                                 ProtocolHooks hooks)
    : ProtocolSession(config, owners, names, settings, clock, output, web, std::move(hooks),
                      std::make_unique<ZoneConnection>(clock), nullptr, nullptr)
{
}

ProtocolSession::ProtocolSession(const Config& config, ProtocolOwners& owners, const NameTables& names,
                                 const Settings& settings, Clock& clock, Output& output, WebClient& web,
                                 ProtocolHooks hooks, PacketLink& link, ZoneConnector& connector)
    : ProtocolSession(config, owners, names, settings, clock, output, web, std::move(hooks), nullptr, &link, &connector)
{
}

// Either connection is set, or link and connector are; with neither, the initialisers would
// dereference null. Members are initialised in the order the header declares them, so m_connection
// must stay declared before m_sender and m_handshake, which take references to it, and m_reports
// and m_sender before m_dispatcher.
ProtocolSession::ProtocolSession(const Config& config, ProtocolOwners& owners, const NameTables& names,
                                 const Settings& settings, Clock& clock, Output& output, WebClient& web,
                                 ProtocolHooks hooks, std::unique_ptr<ZoneConnection> connection, PacketLink* link,
                                 ZoneConnector* connector)
    : m_hooks(std::move(hooks)), m_position(owners.position), m_scene(owners.scene),
      m_connection(std::move(connection)), m_sender(owners.session, link != nullptr ? *link : *m_connection),
      m_handshake(
          config, owners.session, m_position, names, clock, output, m_sender,
          connector != nullptr ? *connector : *m_connection,
          [this] {
              // Hooks may be left empty, and calling an empty std::function throws.
              if (m_hooks.startEventClaim) {
                  m_hooks.startEventClaim();
              }
          },
          [this] {
              if (m_hooks.endProgram) {
                  m_hooks.endProgram();
              }
          }),
      m_pets(config, owners.pets, names, clock, web), m_character(config, names, owners.character, m_scene, clock, web),
      m_chat(m_scene, m_position, output, m_sender),
      m_dispatcher(owners.session, settings, m_reports, m_sender, output,
                   PacketHandlers{
                       [this](const PacketView& packet) {
                           // m_reports learns of the welcome before the hook runs, so code called
                           // by the hook finds the reports already up to date.
                           const LoginOutcome outcome = m_handshake.onLoginReply(packet);
                           if (outcome == LoginOutcome::Welcomed) {
                               m_reports.welcomed();
                               if (m_hooks.welcomed) {
                                   m_hooks.welcomed();
                               }
                           }
                           return outcome;
                       },
                       [this](const PacketView& packet) {
                           if (m_hooks.mapChangeResult) {
                               m_hooks.mapChangeResult(packet);
                           }
                       },
                       [this](const PacketView& packet) { m_character.onWildMonsters(packet); },
                       [this, &roster = owners.pets](const PacketView& packet) {
                           // The roster is filled first, because the hook is handed a reference to
                           // its current list and would otherwise see the previous one.
                           m_pets.onPetList(packet);
                           if (m_hooks.petListArrived) {
                               m_hooks.petListArrived(roster.pets());
                           }
                       },
                       [this](int kind, const PacketView& packet) { m_chat.onSceneEvent(kind, packet); },
                       [this](const PacketView& packet) { m_character.onCharacterInfo(packet); },
                   })
{
    // With a given link there is no connection to listen to, and packets come in through
    // receive().
    if (m_connection) {
        m_connection->setPacketHandler([this](const PacketView& packet) { m_dispatcher.dispatch(packet); });
        // A server that stopped answering is given up as one that closed the connection.
        QObject::connect(&m_reports, &BattleReports::serverSilent, m_connection.get(),
                         [this] { m_connection->abandon(LossCause::Unanswered); });
    }
}

ProtocolSession::~ProtocolSession()
{
    if (m_connection) {
        // The handler captures this object. It is removed before close() so that nothing arriving
        // meanwhile is dispatched, and because m_connection, declared earlier, is destroyed after
        // m_dispatcher.
        m_connection->setPacketHandler({});
        m_connection->close();
    }
}

void ProtocolSession::receive(std::string_view bytes)
{
    m_framer.append(bytes);
    PacketView packet;
    // One piece of the stream may complete several packets or none. The loop takes out all that
    // are whole, and a partial one waits in m_framer for the next call.
    while (m_framer.next(packet)) {
        m_dispatcher.dispatch(packet);
    }
}

} // namespace tavrel
