/*
 * Gives each test a zone server of its own on top of one WorldState. SetUp sets the options and
 * starts the server, restart replaces it with one under changed options, and TearDown stops
 * whichever runs last. The sign-in helpers use the port of the current server, while violations
 * and detailsOf read what the world has put in its timeline.
 */
#include "sandbox/zoneworldfixture.h"

#include "protocol/codec.h"

namespace tavrel::sandbox {

std::string hex4(int value)
{
    std::string out;
    putU16(out, static_cast<std::uint16_t>(value));
    return codec::bytesToHex(out);
}

std::string lastOf(const std::vector<std::string>& texts)
{
    return texts.empty() ? std::string("(none)") : texts.back();
}

void ZoneWorldTest::SetUp()
{
    m_options.sceneChatter = false;
    m_options.packetSpacingMs = 5;
    m_options.incompletePacketMs = 300;
    m_options.checkPauses = false; // most scripts test what the world answers, not their pace
    start(m_options);
}

void ZoneWorldTest::TearDown()
{
    if (m_server) {
        m_server->stop();
    }
}

void ZoneWorldTest::start(ZoneOptions options)
{
    // The new server is built before the assignment destroys the old one, which is why restart
    // stops the old one first.
    m_server = std::make_unique<ZoneServer>(world, options);
    ASSERT_TRUE(m_server->start());
    ASSERT_NE(m_server->port(), 0);
}

void ZoneWorldTest::restart(const std::function<void(ZoneOptions&)>& change)
{
    m_server->stop();
    // Works on the fixture's own options, so the changes of one restart carry over into the next.
    change(m_options);
    start(m_options);
}

void ZoneWorldTest::fence(RawClient& client, std::uint32_t account)
{
    client.send(kModuleGeneral, 0x0033, account, "");
    client.expect("3.0033");
}

std::unique_ptr<RawClient> ZoneWorldTest::connectAndLogin(ZonePacket* reply, std::uint32_t account)
{
    return RawClient::signIn(world, m_server->port(), account, reply, &m_lastKey);
}

std::unique_ptr<RawClient> ZoneWorldTest::signedIn(std::uint32_t account)
{
    auto client = connectAndLogin(nullptr, account);
    client->send(kModuleGeneral, 0x0003, account, "000D");
    client->expect("F.0004");
    return client;
}

std::vector<std::string> ZoneWorldTest::violations()
{
    return detailsOf("violation");
}

std::vector<std::string> ZoneWorldTest::detailsOf(const std::string& kind)
{
    std::vector<std::string> details;
    for (const auto& entry : world.timeline().entriesOf(kind)) {
        details.push_back(entry.detail);
    }
    return details;
}

} // namespace tavrel::sandbox
