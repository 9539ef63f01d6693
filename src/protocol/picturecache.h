#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace tavrel {

// Pictures already fetched from the resource server, by what they show (a pet species, an avatar
// layer's path). Pet lists and character replies come after every battle; the pictures of a
// species or an avatar part never change while the program runs, so each is fetched once.
// Failed fetches are not kept and are tried again.
template <class Key> class PictureCache {
public:
    // The kept picture, or null.
    const std::string* find(const Key& key) const
    {
        const auto it = m_pictures.find(key);
        return it == m_pictures.end() ? nullptr : &it->second;
    }
    void keep(const Key& key, std::string picture)
    {
        if (picture.empty()) {
            return;
        }
        if (m_pictures.size() >= kLimit) {
            m_pictures.clear();
        }
        m_pictures[key] = std::move(picture);
    }

private:
    static constexpr std::size_t kLimit = 512;
    std::map<Key, std::string> m_pictures;
};

} // namespace tavrel
