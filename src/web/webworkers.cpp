#include "web/webworkers.h"

namespace tavrel {

namespace {

// Enough for every account's pictures and requests at once on a slow network, few enough to stay
// cheap: a transfer waits for a worker rather than making one.
constexpr int kWebWorkers = 8;

} // namespace

void CurlTransfers::enter(const std::shared_ptr<Abandon>& abandon)
{
    const std::lock_guard lock(mutex);
    running.push_back(abandon);
}

void CurlTransfers::leave(const std::shared_ptr<Abandon>& abandon)
{
    const std::lock_guard lock(mutex);
    std::erase(running, abandon);
    ended.notify_all();
}

void CurlTransfers::abortAll()
{
    const std::lock_guard lock(mutex);
    for (const auto& abandon : running) {
        abandon->requested = true;
    }
}

void CurlTransfers::waitUntilNone(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex);
    ended.wait_for(lock, limit, [this] { return running.empty(); });
}

std::size_t CurlTransfers::count() const
{
    const std::lock_guard lock(mutex);
    return running.size();
}

namespace webworkers {

QThreadPool& pool()
{
    static QThreadPool* const made = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(kWebWorkers);
        return threads;
    }();
    return *made;
}

std::mutex& handOff()
{
    static std::mutex mutex;
    return mutex;
}

int checkAbandoned(void* abandon, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Abandon*>(abandon)->requested.load() ? 1 : 0;
}

} // namespace webworkers

} // namespace tavrel
