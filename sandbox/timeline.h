#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tavrel::sandbox {

// What the world received, in order, with the time it arrived. Tests read it in-process; the
// executable can write it as JSON lines. Thread-safe: the web side and the zone side record from
// their own threads.
//
// Recording stays cheap however long the run and however many accounts play: entries live in
// blocks that never move (a new block when one is full, nothing copied), and readers hold the lock
// only to see how far the entries go, then read them without it, so a reader never holds up the
// zone server's thread.
class Timeline {
public:
    struct Entry {
        double ms = 0;       // since the world started
        std::string kind;    // "packet", "gap", "http", "claim", "violation", ...
        std::string account; // decimal account number, when known
        std::string detail;  // packet hex, request path, reason ...
    };

    Timeline();
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    void record(std::string kind, std::string account, std::string detail);
    // From now on keeps only entries of these kinds (every kind when empty): a long run with many
    // accounts need not hold the bytes of every packet, only, say, its violations.
    void keepOnly(std::set<std::string> kinds);
    // Whether an entry of the kind is kept: a writer spares itself a detail nobody keeps.
    bool keeps(const std::string& kind) const;
    // Room for this many entries at once, so that a long run's timeline takes no more memory as it
    // goes (a soak measures the program beside it).
    void reserve(std::size_t entries);
    std::size_t size() const;
    std::vector<Entry> entries() const;
    std::vector<Entry> entriesOf(const std::string& kind) const;
    // The entries of one kind that name the account (a decimal number).
    std::vector<Entry> entriesOf(const std::string& kind, const std::string& account) const;
    std::vector<Entry> violations() const { return entriesOf("violation"); }
    // One JSON object per line.
    std::string toJsonLines() const;

private:
    static constexpr std::size_t kBlockEntries = 1024;

    // Calls `visit` with every entry recorded so far, in order, outside the lock.
    void forEach(const std::function<void(const Entry&)>& visit) const;
    std::vector<Entry> select(const std::function<bool(const Entry&)>& keep) const;

    std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    // Blocks of kBlockEntries entries, constructed as they are recorded; never moved or changed
    // once recorded.
    std::vector<Entry*> m_blocks;
    std::size_t m_size = 0;
    std::set<std::string> m_kept; // empty: every kind
};

} // namespace tavrel::sandbox
