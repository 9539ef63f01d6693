#include "core/connectiongate.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tavrel {

namespace {

// One token that stops when either of two does. The callbacks keep the shared source alive while
// they stop it: stopping resumes the waiter, which may end the frame that holds this union.
class StopUnion {
public:
    StopUnion(const std::stop_token& first, const std::stop_token& second)
        : m_source(std::make_shared<std::stop_source>()), m_first(first, Relay{m_source}),
          m_second(second, Relay{m_source})
    {
    }
    std::stop_token token() const { return m_source->get_token(); }

private:
    struct Relay {
        std::shared_ptr<std::stop_source> source;
        void operator()() const noexcept
        {
            const std::shared_ptr<std::stop_source> keep = source;
            keep->request_stop();
        }
    };
    std::shared_ptr<std::stop_source> m_source;
    std::stop_callback<Relay> m_first;
    std::stop_callback<Relay> m_second;
};

} // namespace

ConnectionGate* GatedClock::gateOf(Clock& clock)
{
    auto* gated = dynamic_cast<GatedClock*>(&clock);
    return gated != nullptr ? &gated->gate() : nullptr;
}

QCoro::Task<> GatedClock::pause(Milliseconds duration, std::stop_token stop)
{
    const auto end = m_inner.now() + duration;
    if (!m_gate.isUp()) {
        m_gate.owe(end);
        throw JobCancelled();
    }
    const std::stop_token loss = m_gate.lossToken();
    bool cut = false;
    {
        StopUnion both(stop, loss);
        try {
            co_await m_inner.pause(duration, both.token());
        } catch (const JobCancelled&) {
            cut = loss.stop_requested() && !stop.stop_requested();
            if (!cut) {
                throw;
            }
        }
    }
    if (cut) {
        m_gate.owe(end);
        throw JobCancelled();
    }
}

ConnectionGate::ConnectionGate(Clock& inner) : m_inner(inner), m_clock(inner, *this)
{
}

void ConnectionGate::close()
{
    if (!m_up) {
        return;
    }
    m_up = false;
    ++m_losses;
    m_owedUntil = m_inner.now();
    // As JobScope::cancel: the fresh source is in place before any pause unwinds.
    std::stop_source stopping = std::exchange(m_loss, std::stop_source());
    stopping.request_stop();
    emit lost();
}

void ConnectionGate::open()
{
    if (m_up) {
        return;
    }
    m_up = true;
    emit restored();
}

void ConnectionGate::owe(TimePoint end)
{
    m_owedUntil = std::max(m_owedUntil, end);
}

} // namespace tavrel
