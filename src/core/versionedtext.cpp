/*
 * Constructors and assignment draw from one atomic counter whose first value is 1, so even two
 * empty or equal texts built separately get different versions.
 */
#include "core/versionedtext.h"

#include <atomic>

namespace tavrel {

namespace {

std::uint64_t nextVersion()
{
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

} // namespace

VersionedText::VersionedText() : m_version(nextVersion())
{
}

VersionedText::VersionedText(std::string text) : m_text(std::move(text)), m_version(nextVersion())
{
}

VersionedText& VersionedText::operator=(std::string text)
{
    m_text = std::move(text);
    m_version = nextVersion();
    return *this;
}

} // namespace tavrel
