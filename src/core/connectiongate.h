#pragma once

#include "core/clock.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <stop_token>

namespace tavrel {

class ConnectionGate;

// The clock of the jobs that talk to the zone server: its pauses are those of the inner clock,
// except that a lost connection ends them with JobCancelled, at once for a pause under way and at
// its start for a pause begun while the connection is down. Either way the moment the cut pause
// would have ended is noted with the gate: the step before it still owes that pause.
class GatedClock final : public Clock {
public:
    GatedClock(Clock& inner, ConnectionGate& gate) : m_inner(inner), m_gate(gate) {}

    using Clock::pause;
    QCoro::Task<> pause(Milliseconds duration, std::stop_token stop) override;
    std::chrono::steady_clock::time_point now() const override { return m_inner.now(); }

    ConnectionGate& gate() const { return m_gate; }
    // The gate of `clock` when it is a gated clock.
    static ConnectionGate* gateOf(Clock& clock);

private:
    Clock& m_inner;
    ConnectionGate& m_gate;
};

// Whether the program is in the game: closed from the moment the zone connection is lost until
// the server has welcomed the player again. Jobs pace themselves with clock() and learn of a loss
// as the cancellation of their current pause; they consult the gate before they go on.
class ConnectionGate : public QObject {
    Q_OBJECT
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit ConnectionGate(Clock& inner);

    bool isUp() const { return m_up; }
    // Losses since the program started; a job compares it across an await to tell a loss from
    // other cancellations.
    unsigned losses() const { return m_losses; }
    // The connection is lost: every pause of clock() under way ends now (inside this call).
    void close();
    // The player is in the game again.
    void open();

    Clock& clock() { return m_clock; }
    // Stopped when the connection is lost; a fresh one once it is back.
    std::stop_token lossToken() const { return m_loss.get_token(); }
    // When the latest pause cut by the current (or last) loss would have ended; no earlier than
    // the loss itself.
    TimePoint owedUntil() const { return m_owedUntil; }
    // A pause cut by a loss would have ended at `end`.
    void owe(TimePoint end);

signals:
    void lost();
    void restored();

private:
    Clock& m_inner;
    GatedClock m_clock;
    bool m_up = true;
    unsigned m_losses = 0;
    std::stop_source m_loss;
    TimePoint m_owedUntil{};
};

} // namespace tavrel
