#pragma once

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

// Where the player stands: the current map, known from the server's welcome on and changed by
// every accepted move.
class MapPosition : public QObject {
    Q_OBJECT
public:
    // False until the first welcome.
    bool isKnown() const { return m_id.has_value(); }
    // The map id; 0 while unknown.
    std::uint16_t id() const { return m_id.value_or(0); }
    // The id as decimal text; empty while unknown.
    std::string idText() const;
    // The id as four hex digits; empty while unknown.
    std::string hexText() const;
    // The map's name; empty while unknown or when the name tables do not know it.
    const std::string& name() const { return m_name; }

    // The player is now on map `id`, called `name`.
    void moveTo(std::uint16_t id, std::string name);

signals:
    void changed();

private:
    std::optional<std::uint16_t> m_id;
    std::string m_name;
};

} // namespace tavrel
