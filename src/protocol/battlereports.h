#pragma once

#include <QObject>

#include <cstdint>

namespace tavrel {

// What the server reports about battles, for the battle jobs: a battle is over (B.0004 with
// "0030002"), and battles are refused as too frequent. The dispatcher writes both; a job takes
// the battle-over report at its checkpoints and ends once battles are refused.
//
// It also tells a server that has stopped answering from one that merely reported no end of a
// battle, from nothing but what the game sends anyway: a battle cycle or temple run that ends
// without a battle-over report while nothing at all came from the server since it began is
// unanswered, and the second unanswered cycle in a row raises serverSilent(). A cycle without a
// report while other packets do come (a battle lost, a wrong skill) is the game's normal case.
class BattleReports : public QObject {
    Q_OBJECT
public:
    // Unanswered cycles in a row that mean the server is gone.
    static constexpr int kUnansweredInRow = 2;

    bool battleOver() const { return m_battleOver; }
    // Forgets a report: a late one of an earlier battle must not cut the next one short.
    void clearBattleOver() { m_battleOver = false; }
    // Once refused, battles stay refused until the program starts again.
    bool tooFrequent() const { return m_tooFrequent; }

    void reportBattleOver() { m_battleOver = true; }
    // The first refusal raises tooFrequentReported(); later ones change nothing.
    void reportTooFrequent();

    // Any packet at all came from the server.
    void heard() { ++m_heard; }
    // The server welcomed a login: a new connection starts with nothing unanswered, and with no
    // report of a battle the lost one cut (the fresh cycle's battle must not take it for its own).
    void welcomed();
    // A battle cycle or temple run begins.
    void cycleBegan() { m_heardAtBegin = m_heard; }
    // The cycle's battle has ended (reported or its attacks spent): true when its battle-over report
    // came. The report is forgotten; an unanswered cycle is counted, and the second in a row raises
    // serverSilent() inside this call.
    bool cycleEnded();

signals:
    // The server has just begun refusing battles: the player may want to know at once.
    void tooFrequentReported();
    // Two battle cycles in a row heard nothing from the server: its connection is as good as lost.
    void serverSilent();

private:
    bool m_battleOver = false;
    bool m_tooFrequent = false;
    std::uint64_t m_heard = 0;
    std::uint64_t m_heardAtBegin = 0;
    int m_unansweredInRow = 0;
};

} // namespace tavrel
