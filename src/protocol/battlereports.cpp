/*
 * Reduces repeated reports to one refusal signal, and finds a silent server by comparing packet
 * counts across a cycle.
 */
#include "protocol/battlereports.h"

namespace tavrel {

void BattleReports::reportTooFrequent()
{
    if (m_tooFrequent) {
        return;
    }
    m_tooFrequent = true;
    emit tooFrequentReported();
}

void BattleReports::welcomed()
{
    m_unansweredInRow = 0;
    m_battleOver = false;
}

bool BattleReports::cycleEnded()
{
    const bool reported = m_battleOver;
    m_battleOver = false;
    if (reported || m_heard != m_heardAtBegin) {
        m_unansweredInRow = 0;
        return reported;
    }
    if (++m_unansweredInRow >= kUnansweredInRow) {
        // Restarted before the signal, so a slot called directly already sees 0 and the next
        // signal takes two more silent cycles.
        m_unansweredInRow = 0;
        emit serverSilent();
    }
    return false;
}

} // namespace tavrel
