/*
 * Looks pictures up by path and returns copies; an empty picture is never stored, and a full store
 * is emptied whole before the next goes in.
 */
#include "protocol/picturecache.h"

namespace tavrel {

std::optional<std::string> PictureCache::find(const std::string& path) const
{
    const auto it = m_pictures.find(path);
    if (it == m_pictures.end()) {
        return std::nullopt;
    }
    return it->second;
}

void PictureCache::keep(const std::string& path, std::string picture)
{
    if (picture.empty()) {
        return;
    }
    if (m_pictures.size() >= kLimit) {
        m_pictures.clear();
    }
    m_pictures[path] = std::move(picture);
}

} // namespace tavrel
