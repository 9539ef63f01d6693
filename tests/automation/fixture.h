#pragma once

#include "automation/automation.h"
#include "core/gbk.h"
#include "core/jobs.h"
#include "core/programstate.h"
#include "protocol/packetsender.h"
#include "support/fakeoutput.h"
#include "support/recordinglink.h"
#include "support/virtualclock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavrel::test {

using namespace std::chrono_literals;

// Account 10001 is 0x2711.
inline const std::string kAccountHex = "00002711";

inline std::string packet(std::string_view header, std::string_view body)
{
    return std::string(header) + kAccountHex + std::string(body);
}

// Builds an expected timeline of "send <HEX>" and "pause <ms>" entries.
struct Timeline {
    std::vector<std::string> entries;
    Timeline& send(const std::string& hex)
    {
        entries.push_back("send " + hex);
        return *this;
    }
    Timeline& send(std::string_view header, std::string_view body) { return send(packet(header, body)); }
    Timeline& pause(int ms)
    {
        entries.push_back("pause " + std::to_string(ms));
        return *this;
    }
};

// The whole automation subsystem on a virtual clock, a recording link and a fake output.
class AutomationTest : public ::testing::Test {
public:
    AutomationTest()
    {
        state.credentials.accountNumber = "10001";
        link.attach(clock);
    }

    ProgramState state;
    ViewState& view = state.view;
    VirtualClock clock;
    RecordingLink link;
    PacketSender sender{state, link};
    FakeOutput output;
    std::vector<int> shownPets;
    Automation automation{state, clock, sender, output, [this](int slot) { shownPets.push_back(slot); }};

    // Once the server has refused battles as too frequent, a start of a battle job ends at once,
    // before anything is sent.
    void expectStartEndsAtOnce(const std::function<void()>& click, const Value<JobRun>& button)
    {
        link.timeline.clear();
        click();
        clock.runUntilIdle();
        EXPECT_TRUE(link.timeline.empty());
        EXPECT_EQ(button.get(), JobRun::Idle);
    }

    std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& m : output.messages) {
            texts.push_back(m.text);
        }
        return texts;
    }
};

} // namespace tavrel::test
