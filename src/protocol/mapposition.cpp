/*
 * Stores the current map's id and name, formats the id, and signals each move.
 */
#include "protocol/mapposition.h"

#include "protocol/codec.h"

namespace tavrel {

std::string MapPosition::idText() const
{
    return m_id ? std::to_string(*m_id) : std::string();
}

std::string MapPosition::hexText() const
{
    return m_id ? codec::hexDigits(*m_id, 4) : std::string();
}

void MapPosition::moveTo(std::uint16_t id, std::string name)
{
    m_id = id;
    m_name = std::move(name);
    // Emitted last, so directly connected slots read the new id and name together.
    emit changed();
}

} // namespace tavrel
