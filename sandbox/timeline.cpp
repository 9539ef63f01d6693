/*
 * Keeps a time-stamped log that several threads append to and read at once. record() fills fixed
 * blocks under the mutex; the methods that return entries or JSON go through forEach(), which
 * copies the block pointers and the size under the mutex and then visits the entries without it.
 * That works only because a stored entry is neither moved nor changed.
 */
#include "sandbox/timeline.h"

#include <cstdio>
#include <memory>

namespace tavrel::sandbox {

namespace {

std::string jsonEscape(const std::string& text)
{
    std::string out;
    // The unsigned type matters: as signed values, bytes from 0x80 up would be negative and fall
    // under the 0x20 test instead of passing through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

} // namespace

Timeline::Timeline() : m_start(std::chrono::steady_clock::now())
{
}

Timeline::~Timeline()
{
    std::allocator<Entry> allocator;
    // Only the first m_size slots hold constructed entries; the rest of the last block and any
    // reserved blocks are raw memory and are just deallocated.
    for (std::size_t i = 0; i < m_size; ++i) {
        std::destroy_at(&m_blocks[i / kBlockEntries][i % kBlockEntries]);
    }
    for (Entry* block : m_blocks) {
        allocator.deallocate(block, kBlockEntries);
    }
}

void Timeline::reserve(std::size_t entries)
{
    const std::lock_guard lock(m_mutex);
    // The argument is a total, not an addition: reserve(2500) brings an empty timeline to 3
    // blocks, 3072 entries, and repeating the call adds none.
    while (m_blocks.size() * kBlockEntries < entries) {
        // Left unconstructed: its memory is taken, its pages only as entries are written.
        m_blocks.push_back(std::allocator<Entry>().allocate(kBlockEntries));
    }
}

void Timeline::record(std::string kind, std::string account, std::string detail)
{
    // Read before waiting for the mutex, so the time is that of the call. Two threads may
    // therefore store entries whose times run slightly backwards.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    std::lock_guard lock(m_mutex);
    if (!m_kept.empty() && m_kept.find(kind) == m_kept.end()) {
        return;
    }
    if (m_size == m_blocks.size() * kBlockEntries) {
        m_blocks.push_back(std::allocator<Entry>().allocate(kBlockEntries));
    }
    // Entry 1500 goes to block 1, slot 476. m_size grows only afterwards, so it never counts an
    // unconstructed slot.
    std::construct_at(&m_blocks[m_size / kBlockEntries][m_size % kBlockEntries],
                      Entry{ms, std::move(kind), std::move(account), std::move(detail)});
    ++m_size;
}

void Timeline::keepOnly(std::set<std::string> kinds)
{
    std::lock_guard lock(m_mutex);
    m_kept = std::move(kinds);
}

bool Timeline::keeps(const std::string& kind) const
{
    std::lock_guard lock(m_mutex);
    return m_kept.empty() || m_kept.find(kind) != m_kept.end();
}

std::size_t Timeline::size() const
{
    std::lock_guard lock(m_mutex);
    return m_size;
}

void Timeline::forEach(const std::function<void(const Entry&)>& visit) const
{
    // The pointers are copied because record() may make m_blocks reallocate during the visit; the
    // blocks themselves stay put. As the lock is free by then, visit may itself call record(),
    // whose entries this pass leaves out.
    std::vector<const Entry*> blocks;
    std::size_t size = 0;
    {
        // The entries below `size` were written before the lock was last released and never change.
        std::lock_guard lock(m_mutex);
        blocks.assign(m_blocks.begin(), m_blocks.end());
        size = m_size;
    }
    for (std::size_t i = 0; i < size; ++i) {
        visit(blocks[i / kBlockEntries][i % kBlockEntries]);
    }
}

std::vector<Timeline::Entry> Timeline::select(const std::function<bool(const Entry&)>& keep) const
{
    std::vector<Entry> result;
    forEach([&](const Entry& entry) {
        if (keep(entry)) {
            result.push_back(entry);
        }
    });
    return result;
}

std::vector<Timeline::Entry> Timeline::entries() const
{
    return select([](const Entry&) { return true; });
}

std::vector<Timeline::Entry> Timeline::entriesOf(const std::string& kind) const
{
    return select([&](const Entry& entry) { return entry.kind == kind; });
}

std::vector<Timeline::Entry> Timeline::entriesOf(const std::string& kind, const std::string& account) const
{
    return select([&](const Entry& entry) { return entry.kind == kind && entry.account == account; });
}

std::string Timeline::toJsonLines() const
{
    std::string out;
    forEach([&out](const Entry& entry) {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.3f", entry.ms);
        out += "{\"ms\":" + std::string(ms) + ",\"kind\":\"" + jsonEscape(entry.kind) + "\",\"account\":\"" +
               jsonEscape(entry.account) + "\",\"detail\":\"" + jsonEscape(entry.detail) + "\"}\n";
    });
    return out;
}

} // namespace tavrel::sandbox
