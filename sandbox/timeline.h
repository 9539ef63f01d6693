#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel::sandbox {

// What the world received, in order, with the time it arrived. Tests read it in-process; the
// executable can write it as JSON lines. Thread-safe: the web side and the zone side record from
// their own threads.
class Timeline {
public:
    struct Entry {
        double ms = 0;       // since the world started
        std::string kind;    // "packet", "gap", "http", "claim", "violation", ...
        std::string account; // decimal account number, when known
        std::string detail;  // packet hex, request path, reason ...
    };

    Timeline();
    void record(std::string kind, std::string account, std::string detail);
    // Room for this many entries at once, so that a long run's timeline never moves in memory
    // (a soak measures the program beside it).
    void reserve(std::size_t entries);
    std::vector<Entry> entries() const;
    std::vector<Entry> entriesOf(const std::string& kind) const;
    std::vector<Entry> violations() const { return entriesOf("violation"); }
    // One JSON object per line.
    std::string toJsonLines() const;

private:
    std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace tavrel::sandbox
