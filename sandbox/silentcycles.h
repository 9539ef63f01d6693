#pragma once

#include "sandbox/zonepacket.h"

namespace tavrel::sandbox {

// The battle cycles a client begins on one zone connection while the world keeps it silent. A
// client that has heard nothing from the server through two battle cycles in a row must close the
// connection and reconnect, so a third cycle begun in one silence is a breach.
//
// A wild cycle opens with its healing (coin heal B.000F, heal in place B.0018, or a move to the pet
// hospital, map 57), a temple run with its move to the arena hall (72) and heals; the first of these
// after a battle start opens the next cycle, whose battle start B.0001 begins it. A cycle counts as
// begun in the silence when that first opener and its battle start both came in it: the cycle under
// way when the silence began does not count. Keep-alives and every other packet are no cycle.
class SilentCycles {
public:
    // Every packet of the connection in order, heard or (`silent`) not. True when it is the battle
    // start of the third cycle begun in the silence: the breach, reported once per connection.
    bool packet(const ZonePacket& packet, bool silent);
    // The connection speaks again: the cycles of a later silence are counted afresh.
    void lifted();

private:
    bool m_opening = false;         // an opener came since the last battle start
    bool m_openedInSilence = false; // the first of them came in the silence
    int m_begun = 0;                // cycles begun in the silence
    bool m_reported = false;
};

} // namespace tavrel::sandbox
