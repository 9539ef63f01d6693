#include "sandbox/timeline.h"

#include <cstdio>

namespace tavrel::sandbox {

namespace {

std::string jsonEscape(const std::string& text)
{
    std::string out;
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

void Timeline::reserve(std::size_t entries)
{
    const std::lock_guard lock(m_mutex);
    m_entries.reserve(entries);
}

void Timeline::record(std::string kind, std::string account, std::string detail)
{
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    std::lock_guard lock(m_mutex);
    m_entries.push_back({ms, std::move(kind), std::move(account), std::move(detail)});
}

std::vector<Timeline::Entry> Timeline::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

std::vector<Timeline::Entry> Timeline::entriesOf(const std::string& kind) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Entry> result;
    for (const auto& entry : m_entries) {
        if (entry.kind == kind) {
            result.push_back(entry);
        }
    }
    return result;
}

std::string Timeline::toJsonLines() const
{
    std::string out;
    for (const auto& entry : entries()) {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.3f", entry.ms);
        out += "{\"ms\":" + std::string(ms) + ",\"kind\":\"" + jsonEscape(entry.kind) + "\",\"account\":\"" +
               jsonEscape(entry.account) + "\",\"detail\":\"" + jsonEscape(entry.detail) + "\"}\n";
    }
    return out;
}

} // namespace tavrel::sandbox
