#include "web/curlwebclient.h"

#include "core/cancellation.h"
#include "core/text.h"
#include "web/httpaddress.h"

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
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace tavrel {

namespace {

using std::chrono::milliseconds;

constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr int kDefaultTimeoutSeconds = 90;
constexpr long kMaxRedirects = 20;
// How long the client's end waits for aborted transfers: each notices the abort at its next
// progress check, which comes about once a second even while nothing arrives.
constexpr milliseconds kAbortWait{3000};
// Enough for every account's pictures and requests at once on a slow network, few enough to stay
// cheap: a transfer waits for a worker rather than making one.
constexpr int kWebWorkers = 8;

struct Outcome {
    std::string body;
    std::string headers;
};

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

class HeaderList {
public:
    ~HeaderList() { curl_slist_free_all(m_list); }
    void add(const std::string& line) { m_list = curl_slist_append(m_list, line.c_str()); }
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

size_t appendBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Keeps the headers of the last response only: a redirect's headers are replaced by the next ones.
size_t appendHeader(char* data, size_t size, size_t count, void* target)
{
    auto* headers = static_cast<std::string*>(target);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers->clear();
    }
    headers->append(line);
    return size * count;
}

int checkAbandoned(void* abandon, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Abandon*>(abandon)->requested.load() ? 1 : 0;
}

bool isPlainHostName(const std::string& host)
{
    if (host.empty()) {
        return false;
    }
    for (const char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// Options every transfer shares: the cookie jar, redirects, the agent, no proxy from the
// environment, and the abandon check.
void applyCommonOptions(CURL* easy, CURLSH* share, Abandon& abandon, Outcome& outcome)
{
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""); // turns the cookie engine on; no file is read
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &outcome.body);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &appendHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &outcome.headers);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &checkAbandoned);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &abandon);
}

// Runs the set-up transfer and releases its handle. Any failure, a broken-off body included, gives
// an empty outcome.
Outcome perform(CURL* easy, Outcome& outcome)
{
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    return result == CURLE_OK ? std::move(outcome) : Outcome{};
}

struct PreparedRequest {
    std::string url;    // as given, for the Referer line
    std::string target; // scheme, host, port and escaped path
    http::Method method = http::Method::Get;
    std::string proxy;
    std::string userName;
    std::string password;
    std::string headers;
    std::string postData;
    long timeoutMs = 0;
};

Outcome transferHttp(const PreparedRequest& request, std::shared_ptr<CookieJar> cookies,
                     std::shared_ptr<Abandon> abandon)
{
    Outcome outcome;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        return {};
    }
    applyCommonOptions(easy, cookies->share(), *abandon, outcome);
    curl_easy_setopt(easy, CURLOPT_URL, request.target.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    if (!request.proxy.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.c_str());
    }
    if (!request.userName.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, request.userName.c_str());
    }
    if (!request.password.empty()) {
        curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.c_str());
    }

    HeaderList headers;
    size_t from = 0;
    while (from < request.headers.size()) {
        size_t end = request.headers.find("\r\n", from);
        if (end == std::string::npos) {
            end = request.headers.size();
        }
        if (end > from) {
            headers.add(request.headers.substr(from, end - from));
        }
        from = end + 2;
    }
    // The library would add a form content type and an Expect line of its own; the header text
    // decides alone.
    if (text::find(request.headers, "Content-Type:", 1, text::Case::Ignore) < 1) {
        headers.add("Content-Type:");
    }
    headers.add("Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == http::Method::Post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postData.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.postData.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    return perform(easy, outcome);
}

Outcome transferRead(const std::string& target, std::shared_ptr<CookieJar> cookies, std::shared_ptr<Abandon> abandon,
                     long limitMs)
{
    Outcome outcome;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        return {};
    }
    applyCommonOptions(easy, cookies->share(), *abandon, outcome);
    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limitMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limitMs);
    HeaderList headers;
    headers.add("Accept: */*");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    return perform(easy, outcome);
}

// The worker's outcome, or nothing when the deadline passed first or the worker delivered none.
// A stop of `stop` ends the wait at once with JobCancelled.
QCoro::Task<std::optional<Outcome>> awaitOutcome(QFuture<Outcome> future,
                                                 std::optional<std::chrono::steady_clock::time_point> deadline,
                                                 std::stop_token stop)
{
    bool timedOut = false;
    if (!future.isFinished()) {
        Wakeup arrival;
        QFutureWatcher<Outcome> watcher;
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

} // namespace

// Every transfer whose worker thread still runs, so that all can be told to stop at once. The
// workers share it with the client: one that outlives the client still finds it.
struct CurlTransfers {
    mutable std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::shared_ptr<Abandon>> running;

    void enter(const std::shared_ptr<Abandon>& abandon)
    {
        const std::lock_guard lock(mutex);
        running.push_back(abandon);
    }
    void leave(const std::shared_ptr<Abandon>& abandon)
    {
        const std::lock_guard lock(mutex);
        std::erase(running, abandon);
        ended.notify_all();
    }
    void abortAll()
    {
        const std::lock_guard lock(mutex);
        for (const auto& abandon : running) {
            abandon->requested = true;
        }
    }
    void waitUntilNone(milliseconds limit)
    {
        std::unique_lock lock(mutex);
        ended.wait_for(lock, limit, [this] { return running.empty(); });
    }
};

namespace {

// The process's web workers: the transfers of every client, of every account, share them, so the
// threads do not grow with the number of accounts. Never destroyed: the process's end never waits
// for a transfer (each is bounded by its own limits and told to stop by its client).
QThreadPool& webWorkers()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(kWebWorkers);
        return made;
    }();
    return *pool;
}

// The pool hands a job over inside Qt, where the race detector cannot see it: an empty critical
// section on each side of the hand-off shows it the order that is there.
std::mutex& handOff()
{
    static std::mutex mutex;
    return mutex;
}

// Runs `work` on a web worker, registered in `transfers` until the worker has let go of everything
// it holds. A transfer abandoned while it waited for a worker ends at once without a result.
template <class Work>
QFuture<Outcome> startWorker(std::shared_ptr<CurlTransfers> transfers, std::shared_ptr<Abandon> abandon, Work work)
{
    struct Job {
        QPromise<Outcome> promise;
        Work work;
    };
    auto job = std::make_shared<Job>(Job{QPromise<Outcome>(), std::move(work)});
    QFuture<Outcome> future = job->promise.future();
    job->promise.start();
    transfers->enter(abandon);
    std::function<void()> task = [job, transfers, abandon]() mutable {
        {
            const std::lock_guard taken(handOff());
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
        const std::lock_guard given(handOff());
    }
    webWorkers().start(std::move(task));
    return future;
}

} // namespace

CurlWebClient::CurlWebClient(std::shared_ptr<CookieJar> cookies, std::chrono::milliseconds readDeadline)
    : m_cookies(std::move(cookies)), m_readDeadline(readDeadline), m_transfers(std::make_shared<CurlTransfers>())
{
}

CurlWebClient::~CurlWebClient()
{
    abortTransfers();
    m_transfers->waitUntilNone(kAbortWait);
}

void CurlWebClient::abortTransfers()
{
    m_transfers->abortAll();
}

std::size_t CurlWebClient::runningTransfers() const
{
    const std::lock_guard lock(m_transfers->mutex);
    return m_transfers->running.size();
}

QCoro::Task<std::string> CurlWebClient::httpRequest(HttpRequest request, std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw JobCancelled();
    }
    const auto started = std::chrono::steady_clock::now();
    const int seconds = request.timeoutSeconds > 0 ? request.timeoutSeconds : kDefaultTimeoutSeconds;
    const auto deadline = started + std::chrono::seconds(seconds);

    const http::Method method = http::methodOf(request.method);
    const std::string host = http::hostOf(request.url);
    long long port = http::portOf(request.url);
    if (port == 0) {
        port = 80;
    }
    if (method == http::Method::Unsupported || !isPlainHostName(host) || port < 0 || port > 65535) {
        co_return std::string();
    }

    PreparedRequest prepared;
    prepared.url = request.url;
    prepared.target =
        "http://" + host + ":" + std::to_string(port) + http::escapeUnsafeBytes(http::pathOf(request.url), true);
    prepared.method = method;
    prepared.proxy = text::removeAllSpaces(request.proxy);
    if (!text::removeAllSpaces(request.userName).empty()) {
        prepared.userName = request.userName;
    }
    if (!text::removeAllSpaces(request.password).empty()) {
        prepared.password = request.password;
    }
    prepared.headers = http::completeHeaders(request.url, request.extraHeaders, method, request.postData);
    prepared.postData = request.postData;
    prepared.timeoutMs = static_cast<long>(seconds) * 1000;

    auto abandon = std::make_shared<Abandon>();
    const AbandonOnExit abandonOnExit{abandon};
    QFuture<Outcome> future =
        startWorker(m_transfers, abandon, [prepared = std::move(prepared), cookies = m_cookies, abandon] {
            return transferHttp(prepared, cookies, abandon);
        });
    std::optional<Outcome> outcome = co_await awaitOutcome(future, deadline, std::move(stop));
    if (!outcome) {
        if (request.receivedHeaders != nullptr) {
            request.receivedHeaders->clear();
        }
        co_return std::string();
    }
    if (request.receivedHeaders != nullptr) {
        *request.receivedHeaders = http::fitReceivedHeaders(std::move(outcome->headers));
    }
    co_return std::move(outcome->body);
}

QCoro::Task<std::string> CurlWebClient::readUrl(std::string address, std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw JobCancelled();
    }
    const auto deadline = std::chrono::steady_clock::now() + m_readDeadline;
    const std::string scheme = text::toLower(text::left(address, 8));
    if (!scheme.starts_with("http://") && !scheme.starts_with("https://")) {
        co_return std::string();
    }
    const std::string target = http::escapeUnsafeBytes(address, false);
    const auto limitMs = static_cast<long>(m_readDeadline.count());
    auto abandon = std::make_shared<Abandon>();
    const AbandonOnExit abandonOnExit{abandon};
    QFuture<Outcome> future = startWorker(m_transfers, abandon, [target, cookies = m_cookies, abandon, limitMs] {
        return transferRead(target, cookies, abandon, limitMs);
    });
    // The library's own limits end the transfer in time; the caller's deadline also covers a
    // worker that never got going.
    std::optional<Outcome> outcome = co_await awaitOutcome(future, deadline, std::move(stop));
    if (!outcome) {
        co_return std::string();
    }
    co_return std::move(outcome->body);
}

} // namespace tavrel
