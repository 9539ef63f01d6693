#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace tavrel {

// Pictures already fetched from the resource server, by path. Pet lists and character replies
// come after every battle; the pictures of a species or an avatar part never change while the
// program runs, so each is fetched once. Failed fetches are not kept and are tried again.
class PictureCache {
public:
    std::optional<std::string> find(const std::string& path) const;
    void keep(const std::string& path, std::string picture);

private:
    static constexpr std::size_t kLimit = 512;
    std::map<std::string, std::string> m_pictures;
};

} // namespace tavrel
