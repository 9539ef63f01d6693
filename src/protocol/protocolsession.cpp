#include "protocol/protocolsession.h"

namespace tavrel {

ProtocolSession::ProtocolSession(ProgramState& state, ProtocolOwners& owners, const Settings& settings, Clock& clock,
                                 Output& output, WebClient& web, ProtocolHooks hooks)
    : ProtocolSession(state, owners, settings, clock, output, web, std::move(hooks), std::make_unique<ZoneConnection>(),
                      nullptr, nullptr)
{
}

ProtocolSession::ProtocolSession(ProgramState& state, ProtocolOwners& owners, const Settings& settings, Clock& clock,
                                 Output& output, WebClient& web, ProtocolHooks hooks, PacketLink& link,
                                 ZoneConnector& connector)
    : ProtocolSession(state, owners, settings, clock, output, web, std::move(hooks), nullptr, &link, &connector)
{
}

ProtocolSession::ProtocolSession(ProgramState& state, ProtocolOwners& owners, const Settings& settings, Clock& clock,
                                 Output& output, WebClient& web, ProtocolHooks hooks,
                                 std::unique_ptr<ZoneConnection> connection, PacketLink* link, ZoneConnector* connector)
    : m_hooks(std::move(hooks)), m_connection(std::move(connection)),
      m_sender(owners.session, link != nullptr ? *link : *m_connection),
      m_handshake(
          state, owners.session, m_position, owners.names, clock, output, m_sender,
          connector != nullptr ? *connector : *m_connection,
          [this] {
              if (m_hooks.startEventClaim) {
                  m_hooks.startEventClaim();
              }
          },
          [this] {
              if (m_hooks.endProgram) {
                  m_hooks.endProgram();
              }
          }),
      m_pets(state, owners.names, web), m_character(state, owners.names, owners.character, m_scene, web),
      m_chat(m_scene, m_position, output, m_sender),
      m_dispatcher(owners.session, settings, m_reports, m_sender, output,
                   PacketHandlers{
                       [this](const PacketView& packet) {
                           const LoginOutcome outcome = m_handshake.onLoginReply(packet);
                           if (outcome == LoginOutcome::Welcomed && m_hooks.welcomed) {
                               m_hooks.welcomed();
                           }
                           return outcome;
                       },
                       [this](const PacketView& packet) {
                           if (m_hooks.mapChangeResult) {
                               m_hooks.mapChangeResult(packet);
                           }
                       },
                       [this](const PacketView& packet) { m_character.onWildMonsters(packet); },
                       [this, &state](const PacketView& packet) {
                           m_pets.onPetList(packet);
                           if (m_hooks.petListArrived) {
                               m_hooks.petListArrived(state.petSlots);
                           }
                       },
                       [this](int kind, const PacketView& packet) { m_chat.onSceneEvent(kind, packet); },
                       [this](const PacketView& packet) { m_character.onCharacterInfo(packet); },
                   })
{
    if (m_connection) {
        m_connection->setPacketHandler([this](const PacketView& packet) { m_dispatcher.dispatch(packet); });
    }
    ViewEvents* events = &state.view.events;
    QObject::connect(events, &ViewEvents::petPicturePressed, &m_context, [this](int slot) { m_pets.showPet(slot); });
}

ProtocolSession::~ProtocolSession()
{
    if (m_connection) {
        m_connection->setPacketHandler({});
        m_connection->close();
    }
}

void ProtocolSession::receive(std::string_view bytes)
{
    m_framer.append(bytes);
    PacketView packet;
    while (m_framer.next(packet)) {
        m_dispatcher.dispatch(packet);
    }
}

} // namespace tavrel
