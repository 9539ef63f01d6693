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

} // namespace tavrel
