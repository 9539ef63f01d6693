#pragma once

#include "protocol/packetsender.h"

#include <cstddef>
#include <string_view>

namespace tavrel {

// A PacketLink that only counts the bytes sent, for driving a session without a connection
// (benchmarks, fuzzing).
class CountingLink final : public PacketLink {
public:
    void send(std::string_view bytes) override { sent += bytes.size(); }
    std::size_t sent = 0;
};

} // namespace tavrel
