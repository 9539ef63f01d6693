#pragma once

#include "sandbox/rawclient.h"
#include "sandbox/worldstate.h"
#include "sandbox/zonegame.h"
#include "sandbox/zoneserver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::sandbox {

inline constexpr std::uint32_t kAccount = 10001;

// A map id or command as the 4 hex digits of its 16 bits.
std::string hex4(int value);
// The last of some texts, for a failure message.
std::string lastOf(const std::vector<std::string>& texts);

// A zone server of its own for each test, quiet and quick: no chatter, replies 5 ms apart, pauses
// measured but not judged unless a test restarts it so.
class ZoneWorldTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void start(ZoneOptions options);
    // A zone server with other options in place of the running one.
    void restart(const std::function<void(ZoneOptions&)>& change);
    void setScenario(const std::function<void(Scenario&)>& change) { world.updateScenario(change); }
    // Waits until the world has handled everything the client sent: the keep-alive is answered
    // after it.
    static void fence(RawClient& client, std::uint32_t account = kAccount);

    // Connects, sends the gateway header and the login with the issued key, returns the reply.
    std::unique_ptr<RawClient> connectAndLogin(ZonePacket* reply = nullptr, std::uint32_t account = kAccount);
    // Signed in and in the after-login scene.
    std::unique_ptr<RawClient> signedIn(std::uint32_t account = kAccount);
    std::vector<std::string> violations();
    // The details of the timeline's entries of one kind.
    std::vector<std::string> detailsOf(const std::string& kind);

    WorldState world;
    ZoneOptions m_options;
    std::unique_ptr<ZoneServer> m_server;
    std::string m_lastKey;
};

} // namespace tavrel::sandbox
