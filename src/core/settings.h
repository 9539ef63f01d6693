#pragma once

#include <QObject>

namespace tavrel {

// The player's settings that logic reads. The application loads and saves them; the window shows
// them and writes the player's changes.
class Settings : public QObject {
    Q_OBJECT
public:
    // Whether the players of the scene, their arrivals, departures and chat are shown.
    bool showScenePlayers() const { return m_showScenePlayers; }
    void setShowScenePlayers(bool on);

signals:
    void showScenePlayersChanged(bool on);

private:
    bool m_showScenePlayers = false;
};

} // namespace tavrel
