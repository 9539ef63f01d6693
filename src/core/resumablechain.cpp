/*
 * Runs a job's cycles one after another and begins a fresh one when a lost connection cuts them. A
 * loss and a stop both arrive as JobCancelled; the gate's loss count, noted before a pause or
 * cycle and compared in the handler, tells them apart. After a loss, waitToResume decides whether
 * the chain goes on or ends.
 */
#include "core/resumablechain.h"

#include "core/cancellation.h"
#include "core/connectiongate.h"

#include <QObject>

namespace tavrel {

namespace {

bool isWanted(const ChainRules& rules)
{
    return !rules.wanted || rules.wanted();
}

// After a loss: waits until the gate is open and the owed time has passed; false when the job
// was stopped meanwhile.
QCoro::Task<bool> waitToResume(ConnectionGate& gate, const ChainRules& rules, std::stop_token stop)
{
    for (;;) {
        while (!gate.isUp() && isWanted(rules)) {
            Wakeup wakeup;
            // Declared after wakeup, so it is destroyed first and its connections are gone before
            // the object their lambdas refer to.
            QObject context;
            QObject::connect(&gate, &ConnectionGate::restored, &context, [&wakeup] { wakeup.wake(); });
            if (rules.wantedChanged != nullptr) {
                QObject::connect(rules.wantedChanged, &Notifier::changed, &context, [&wakeup] { wakeup.wake(); });
            }
            co_await wakeup.wait(stop);
        }
        if (!isWanted(rules)) {
            co_return false;
        }
        // The rest of the cut pause and the closing pause add up: 500 ms still owed and a closing
        // of 200 ms make a wait of 700 ms.
        const auto owed =
            std::chrono::duration_cast<Milliseconds>(gate.owedUntil() + rules.closing - gate.clock().now());
        if (owed.count() <= 0) {
            co_return true;
        }
        const unsigned losses = gate.losses();
        bool cut = false;
        try {
            co_await gate.clock().pause(owed, stop);
        } catch (const JobCancelled&) {
            if (gate.losses() == losses) {
                throw;
            }
            cut = true; // lost again: wait for the next welcome
        }
        if (!cut) {
            co_return isWanted(rules);
        }
    }
}

} // namespace

QCoro::Task<> resumableChain(Clock& clock, Cycle cycle, ChainRules rules, std::stop_token stop)
{
    ConnectionGate* gate = GatedClock::gateOf(clock);
    const auto lossesNow = [gate] { return gate != nullptr ? gate->losses() : 0U; };
    // co_await is not allowed inside a catch block, so the handlers only set this flag and the
    // waiting happens after them.
    bool cut = false;
    if (rules.leadIn.count() > 0) {
        const unsigned losses = lossesNow();
        try {
            co_await clock.pause(rules.leadIn, stop);
        } catch (const JobCancelled&) {
            if (lossesNow() == losses) {
                throw;
            }
            cut = true;
        }
        if (!cut && rules.startsAfterLeadIn && !rules.startsAfterLeadIn()) {
            co_return;
        }
    }
    for (;;) {
        if (cut) {
            // gate is not null here: without one the loss count stays 0, so JobCancelled is
            // rethrown and cut is never set.
            const bool resumes = co_await waitToResume(*gate, rules, stop);
            if (!resumes) {
                if (rules.stoppedDuringLoss) {
                    rules.stoppedDuringLoss();
                }
                co_return;
            }
            cut = false;
        }
        const unsigned losses = lossesNow();
        bool goesOn = false;
        try {
            goesOn = co_await cycle();
        } catch (const JobCancelled&) {
            if (lossesNow() == losses) {
                throw;
            }
            cut = true;
        }
        // A cut cycle gave no result, so goesOn counts only when the cycle ran to its end.
        if (!cut && !goesOn) {
            co_return;
        }
    }
}

} // namespace tavrel
