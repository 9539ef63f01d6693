#pragma once

#include "protocol/codec.h"
#include "protocol/packetsender.h"
#include "support/virtualclock.h"

#include <string>
#include <vector>

namespace tavrel::test {

// Records every packet sent as "send <HEX>" and, when attached to a virtual clock, every pause as
// "pause <ms>", so a test can compare the whole timeline at once.
class RecordingLink final : public PacketLink {
public:
    void send(std::string_view bytes) override { timeline.push_back("send " + codec::bytesToHex(bytes)); }
    void attach(VirtualClock& clock)
    {
        clock.onPause = [this](Milliseconds ms) { timeline.push_back("pause " + std::to_string(ms.count())); };
    }
    std::vector<std::string> sends() const
    {
        std::vector<std::string> result;
        for (const auto& entry : timeline) {
            if (entry.rfind("send ", 0) == 0) {
                result.push_back(entry.substr(5));
            }
        }
        return result;
    }

    std::vector<std::string> timeline;
};

} // namespace tavrel::test
