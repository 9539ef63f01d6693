#pragma once

#include <QObject>

namespace tavrel {

// What the server reports about battles, for the battle jobs: a battle is over (B.0004 with
// "0030002"), and battles are refused as too frequent. The dispatcher writes both; a job takes
// the battle-over report at its checkpoints and ends once battles are refused.
class BattleReports : public QObject {
    Q_OBJECT
public:
    bool battleOver() const { return m_battleOver; }
    // Forgets a report: a late one of an earlier battle must not cut the next one short.
    void clearBattleOver() { m_battleOver = false; }
    // Once refused, battles stay refused until the program starts again.
    bool tooFrequent() const { return m_tooFrequent; }

    void reportBattleOver() { m_battleOver = true; }
    // The first refusal raises tooFrequentReported(); later ones change nothing.
    void reportTooFrequent();

signals:
    // The server has just begun refusing battles: the player may want to know at once.
    void tooFrequentReported();

private:
    bool m_battleOver = false;
    bool m_tooFrequent = false;
};

} // namespace tavrel
