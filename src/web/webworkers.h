#pragma once

#include "core/cancellation.h"

#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <vector>

// The process's eight shared web workers and how a libcurl transfer runs on one of them, awaited
// with a deadline and a stop token. Every client of the web library (the web client, the
// notification senders) runs its transfers here.
namespace tavrel {

// Set by the caller when it stops waiting; the transfer then aborts at its next progress check.
struct Abandon {
    std::atomic<bool> requested{false};
};

// Tells the transfer to stop once its caller stops waiting, however the wait ended (answer,
// deadline, cancellation); a transfer that has ended already ignores it.
struct AbandonOnExit {
    std::shared_ptr<Abandon> abandon;
    ~AbandonOnExit() { abandon->requested = true; }
};

// Every transfer of one client whose worker thread still runs, so that all can be told to stop at
// once. The workers share it with the client: one that outlives the client still finds it.
struct CurlTransfers {
    mutable std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::shared_ptr<Abandon>> running;

    void enter(const std::shared_ptr<Abandon>& abandon);
    void leave(const std::shared_ptr<Abandon>& abandon);
    void abortAll();
    void waitUntilNone(std::chrono::milliseconds limit);
    std::size_t count() const;
};

namespace webworkers {

// The worker pool, never destroyed: the process's end never waits for a transfer (each is bounded
// by its own limits and told to stop by its client).
QThreadPool& pool();
// The pool hands a job over inside Qt, where the race detector cannot see it: an empty critical
// section on each side of the hand-off shows it the order that is there.
std::mutex& handOff();
// For CURLOPT_XFERINFOFUNCTION with the transfer's Abandon as its data.
int checkAbandoned(void* abandon, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

} // namespace webworkers

// Runs `work` on a web worker, registered in `transfers` until the worker has let go of everything
// it holds. A transfer abandoned while it waited for a worker ends at once without a result.
template <class Work>
QFuture<std::invoke_result_t<Work&>> startWebWorker(std::shared_ptr<CurlTransfers> transfers,
                                                    std::shared_ptr<Abandon> abandon, Work work)
{
    using Result = std::invoke_result_t<Work&>;
    struct Job {
        QPromise<Result> promise;
        Work work;
    };
    auto job = std::make_shared<Job>(Job{QPromise<Result>(), std::move(work)});
    QFuture<Result> future = job->promise.future();
    job->promise.start();
    transfers->enter(abandon);
    std::function<void()> task = [job, transfers, abandon]() mutable {
        {
            const std::lock_guard taken(webworkers::handOff());
        }
        {
            const std::shared_ptr<Job> held = std::move(job);
            if (!abandon->requested) {
                held->promise.addResult(held->work());
            }
            held->promise.finish();
        }
        transfers->leave(abandon);
    };
    {
        const std::lock_guard given(webworkers::handOff());
    }
    webworkers::pool().start(std::move(task));
    return future;
}

// The worker's result, or nothing when the deadline passed first or the worker delivered none.
// A stop of `stop` ends the wait at once with JobCancelled.
template <class Result>
QCoro::Task<std::optional<Result>> awaitWebWorker(QFuture<Result> future,
                                                  std::optional<std::chrono::steady_clock::time_point> deadline,
                                                  std::stop_token stop)
{
    using std::chrono::milliseconds;
    bool timedOut = false;
    if (!future.isFinished()) {
        Wakeup arrival;
        QFutureWatcher<Result> watcher;
        QTimer timer;
        // Each wake is the handler's last act: the resumed coroutine destroys the watcher and timer.
        QObject::connect(&watcher, &QFutureWatcherBase::finished, [&arrival] { arrival.wake(); });
        // A timer may fire a little early: it is re-armed for the rest, so the deadline holds.
        const auto arm = [&] {
            timer.start(std::max(std::chrono::ceil<milliseconds>(*deadline - std::chrono::steady_clock::now()),
                                 milliseconds(0)));
        };
        if (deadline) {
            timer.setSingleShot(true);
            timer.setTimerType(Qt::PreciseTimer);
            QObject::connect(&timer, &QTimer::timeout, [&] {
                if (std::chrono::steady_clock::now() < *deadline) {
                    arm();
                    return;
                }
                timedOut = true;
                arrival.wake();
            });
            arm();
        }
        watcher.setFuture(future);
        co_await arrival.wait(std::move(stop));
    }
    if (timedOut || future.resultCount() == 0) {
        co_return std::nullopt;
    }
    co_return future.result();
}

} // namespace tavrel
