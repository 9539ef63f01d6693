#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// A text that tells its contents apart: every replacement gets a version no other contents of
// any VersionedText ever had, so what was computed from one version can be remembered and
// dropped when the text is replaced. Reads like the std::string it holds.
class VersionedText {
public:
    VersionedText();
    VersionedText(std::string text); // NOLINT: replaces a plain text member
    VersionedText& operator=(std::string text);

    const std::string& str() const { return m_text; }
    operator const std::string&() const { return m_text; } // NOLINT
    operator std::string_view() const { return m_text; }   // NOLINT
    bool empty() const { return m_text.empty(); }
    std::size_t size() const { return m_text.size(); }
    void clear() { *this = std::string(); }

    std::uint64_t version() const { return m_version; }

    friend bool operator==(const VersionedText& a, std::string_view b) { return std::string_view(a.m_text) == b; }

private:
    std::string m_text;
    std::uint64_t m_version;
};

} // namespace tavrel
