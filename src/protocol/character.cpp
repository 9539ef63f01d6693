#include "protocol/character.h"

namespace tavrel {

void Character::setDetails(const CharacterDetails& details)
{
    // Replies come after every battle, most of them saying what the one before said.
    if (m_details == details) {
        return;
    }
    m_details = details;
    emit detailsChanged();
}

void Character::setAvatarLayers(std::vector<std::string> layers)
{
    if (layers == m_avatarLayers) {
        return;
    }
    m_avatarLayers = std::move(layers);
    emit avatarLayersChanged();
}

void Character::setVip(bool vip)
{
    if (vip == m_vip) {
        return;
    }
    m_vip = vip;
    emit vipChanged();
}

} // namespace tavrel
