#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace tavrel {

// Thrown by an await whose stop token was stopped: the job unwinds to the top, where its JobScope
// swallows it. Deliberately not a std::exception, so that a handler for failures cannot swallow a
// cancellation by mistake.
class JobCancelled final {
public:
    const char* what() const noexcept { return "job cancelled"; }
};

// The part every cancellable await shares. When the token is stopped before the wait, the await
// throws at once without suspending; when it is stopped during the wait, the waiting coroutine is
// taken out of what it waits in (`withdraw`) and resumed synchronously, inside request_stop(), and
// the await throws JobCancelled. Tokens are stopped on the thread that awaits (the event loop's).
//
// Destroying the awaiter from inside its own stop callback is how a cancelled wait always ends: the
// resumed coroutine unwinds and its frame goes with the awaiter. std::stop_callback allows exactly
// that on the thread running the callback, and the callback touches nothing after the resume.
class StoppableAwait {
public:
    StoppableAwait(const StoppableAwait&) = delete;
    StoppableAwait& operator=(const StoppableAwait&) = delete;

    void await_resume() const
    {
        if (m_cancelled) {
            throw JobCancelled();
        }
    }

protected:
    explicit StoppableAwait(std::stop_token stop) : m_stop(std::move(stop)) {}
    ~StoppableAwait() = default;

    // For await_ready: true when the token is already stopped (await_resume then throws).
    bool cancelledAlready();
    // The last act of await_suspend, once the waiter is registered where it waits.
    void watchStop(std::coroutine_handle<> waiter);
    std::coroutine_handle<> waiter() const { return m_waiter; }
    // Takes the waiter out of what it waits in; called once, just before the cancelled resume.
    virtual void withdraw() = 0;

private:
    struct OnStop {
        StoppableAwait* await;
        void operator()() const noexcept { await->cancel(); }
    };
    void cancel() noexcept;

    std::stop_token m_stop;
    std::coroutine_handle<> m_waiter;
    bool m_cancelled = false;
    std::optional<std::stop_callback<OnStop>> m_onStop;
};

// One coroutine waits for one event: `wake()` resumes it (synchronously); a wake before the wait
// lets the wait return at once. The awaiting coroutine may be resumed by a stop of its token
// instead (see StoppableAwait). The Wakeup must outlive the wait.
class Wakeup {
public:
    class Awaiter final : public StoppableAwait {
    public:
        Awaiter(Wakeup& wakeup, std::stop_token stop) : StoppableAwait(std::move(stop)), m_wakeup(wakeup) {}
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiter);

    private:
        void withdraw() override { m_wakeup.m_waiter = {}; }
        Wakeup& m_wakeup;
    };
    // The awaiter is made in place at the co_await, where it stays: it is never copied or moved.
    struct Wait {
        Wakeup* wakeup;
        std::stop_token stop;
        Awaiter operator co_await() { return Awaiter(*wakeup, std::move(stop)); }
    };

    Wait wait(std::stop_token stop = {}) { return Wait{this, std::move(stop)}; }
    // Resumes the waiter, if one waits; touches nothing of the Wakeup afterwards, so the waiter may
    // destroy it.
    void wake();
    bool woken() const { return m_woken; }

private:
    std::coroutine_handle<> m_waiter;
    bool m_woken = false;
};

namespace detail {

template <class T> struct Outcome {
    Wakeup done;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

template <class T> QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done.wake();
}

} // namespace detail

// Awaits `task` so that a stop of `stop` ends the wait at once with JobCancelled, for awaits that
// take no token themselves (a message box, a connection attempt). The task itself runs on to its
// end and its result is dropped; it must therefore not rely on the cancelled job's owner.
template <class T> QCoro::Task<T> cancellable(QCoro::Task<T> task, std::stop_token stop)
{
    auto outcome = std::make_shared<detail::Outcome<T>>();
    // The task runs on its own; only the shared outcome links it to this wait.
    (void)detail::settle(std::move(task), outcome);
    co_await outcome->done.wait(std::move(stop));
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*outcome->value);
    }
}

} // namespace tavrel
