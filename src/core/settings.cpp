/*
 * Stores the setting and emits the signal only when it changes.
 */
#include "core/settings.h"

namespace tavrel {

void Settings::setShowScenePlayers(bool on)
{
    if (on == m_showScenePlayers) {
        return;
    }
    m_showScenePlayers = on;
    emit showScenePlayersChanged(on);
}

} // namespace tavrel
