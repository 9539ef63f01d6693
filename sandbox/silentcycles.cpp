/*
 * Counts battle cycles that both open and start while a connection is silent, and flags the one
 * past the limit. packet() remembers whether the first opener came in silence and settles the
 * matter at the next battle start; lifted() clears the count between silences.
 */
#include "sandbox/silentcycles.h"

#include "sandbox/gamedata.h"
#include "sandbox/referee.h"

namespace tavrel::sandbox {

namespace {

// Two unanswered cycles are what the client may spend before it reconnects.
constexpr int kUnansweredCycles = 2;

bool isOpener(const ZonePacket& packet)
{
    switch (Referee::kindOf(packet)) {
    case Referee::Kind::CoinHeal1:
    case Referee::Kind::CoinHeal2:
    case Referee::Kind::FreeHeal:
        return true;
    case Referee::Kind::Move: {
        const int to = getU16(packet.payload, 2);
        return to == gamedata::kHospitalMap || to == gamedata::kArenaHallMap;
    }
    default:
        return false;
    }
}

} // namespace

bool SilentCycles::packet(const ZonePacket& packet, bool silent)
{
    if (isOpener(packet)) {
        if (!m_opening) {
            m_opening = true;
            m_openedInSilence = silent;
        }
        return false;
    }
    if (Referee::kindOf(packet) != Referee::Kind::Start) {
        return false;
    }
    const bool begun = m_opening && m_openedInSilence && silent;
    m_opening = false;
    m_openedInSilence = false;
    // The order matters: ++m_begun runs only for a cycle begun in the silence. The first two give
    // 1 and 2; the third gives 3 and is reported.
    if (!begun || ++m_begun <= kUnansweredCycles || m_reported) {
        return false;
    }
    m_reported = true;
    return true;
}

void SilentCycles::lifted()
{
    // m_opening stays set, so a cycle opened before the lift does not count in a later silence.
    m_begun = 0;
    m_openedInSilence = false;
}

} // namespace tavrel::sandbox
