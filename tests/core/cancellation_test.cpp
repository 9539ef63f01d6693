/*
 * Checks what a job sees when the task it awaits answers, throws or is abandoned because of a
 * stop, and that a wake-up sent early still counts. The jobs suspend on a Wakeup that the test
 * fires by hand, so the virtual clock never has to advance.
 */
#include "core/cancellation.h"
#include "core/jobscope.h"
#include "support/virtualclock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <stop_token>
#include <string>

namespace tavrel {
namespace {

// Something that takes no token: it answers when the test wakes it.
QCoro::Task<int> answerWhenWoken(Wakeup& wakeup, int answer, bool& ended)
{
    co_await wakeup.wait();
    // Set ahead of the throw, so that a failing task counts as having run to its end too.
    ended = true;
    if (answer < 0) {
        throw std::runtime_error("no answer");
    }
    co_return answer;
}

TEST(Cancellable, PassesTheAnswerOrTheFailureOnOrEndsAtOnceOnAStop)
{
    enum class Stop { Never, Before, During };
    struct Case {
        const char* name;
        int answer;
        Stop stop;
        std::string outcome;
    };
    const Case cases[] = {
        {"answer", 7, Stop::Never, "7"},
        {"failure", -1, Stop::Never, "failed: no answer"},
        {"stopped before", 7, Stop::Before, "cancelled"},
        {"stopped during", 7, Stop::During, "cancelled"},
    };
    test::VirtualClock clock;
    JobScope jobs(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The task keeps references to `wakeup` and `ended`, so each case has to wake it before
        // the iteration destroys them.
        Wakeup wakeup;
        bool ended = false;
        std::stop_source stop;
        std::string outcome;
        auto await = [&]() -> QCoro::Task<> {
            try {
                const int answer = co_await cancellable(answerWhenWoken(wakeup, c.answer, ended), stop.get_token());
                outcome = std::to_string(answer);
            } catch (const JobCancelled&) {
                outcome = "cancelled";
            } catch (const std::runtime_error& failure) {
                outcome = std::string("failed: ") + failure.what();
            }
        };
        if (c.stop == Stop::Before) {
            stop.request_stop();
        }
        jobs.run(await());
        if (c.stop == Stop::During) {
            EXPECT_EQ(outcome, "");
            stop.request_stop();
            EXPECT_EQ(outcome, "cancelled");
        }
        // The awaited task runs to its end either way; a cancelled wait drops what it gives.
        wakeup.wake();
        EXPECT_TRUE(ended);
        // For the stopped rows this is a second look, after the wake: the 7 that the task gave
        // late must not replace "cancelled".
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST(Wakeup, AWakeBeforeTheWaitLetsItPass)
{
    test::VirtualClock clock;
    JobScope jobs(clock);
    Wakeup wakeup;
    // Nothing waits yet, so the wake has to be kept for the later wait(); if it were lost, the job
    // would stay suspended.
    wakeup.wake();
    bool passed = false;
    auto wait = [&]() -> QCoro::Task<> {
        co_await wakeup.wait();
        passed = true;
    };
    jobs.run(wait());
    EXPECT_TRUE(passed);
}

} // namespace
} // namespace tavrel
