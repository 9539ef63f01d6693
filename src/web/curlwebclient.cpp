/*
 * Runs blocking libcurl transfers on worker threads while the calling coroutine awaits the result.
 * httpRequest takes the caller's address apart, rebuilds a checked one with its header text and
 * hands both to transferHttp; readUrl passes a whole address to transferRead. Both transfer
 * functions apply the same common options and end in perform, which runs and releases the handle.
 * A failed transfer comes back as an empty Outcome, so the caller sees an empty body and no error.
 * Workers hold their own copies of the inputs and share ownership of the cookie jar and the
 * abandon flag, because they may outlast the coroutine.
 */
#include "web/curlwebclient.h"

#include "core/cancellation.h"
#include "core/text.h"
#include "web/httpaddress.h"
#include "web/webworkers.h"

#include <curl/curl.h>

#include <chrono>
#include <optional>

namespace tavrel {

namespace {

using std::chrono::milliseconds;

constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr int kDefaultTimeoutSeconds = 90;
// A long, because curl_easy_setopt is variadic and reads a long for this option. Past the limit
// the transfer fails and its outcome is empty.
constexpr long kMaxRedirects = 20;
// How long the client's end waits for aborted transfers: each notices the abort at its next
// progress check, which comes about once a second even while nothing arrives.
constexpr milliseconds kAbortWait{3000};

// libcurl's callbacks write into these strings through raw pointers, so an Outcome must stay where
// it is until its transfer has ended.
struct Outcome {
    std::string body;
    std::string headers;
};

// Owns a curl_slist. libcurl keeps only the pointer it is given, so the list must outlive
// curl_easy_perform; in both transfer functions it is a local that is freed after perform has
// returned.
class HeaderList {
public:
    ~HeaderList() { curl_slist_free_all(m_list); }
    void add(const std::string& line) { m_list = curl_slist_append(m_list, line.c_str()); }
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

// Must return the full byte count: any other number makes libcurl break the transfer off with a
// write error.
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
    // libcurl passes one header line per call, and a status line opens each response. After a 302
    // followed by a 200, only the block of the 200 is left.
    if (line.starts_with("HTTP/")) {
        headers->clear();
    }
    headers->append(line);
    return size * count;
}

// Expects the lower-cased result of hostOf, so capitals are refused here. Characters such as "@",
// ":" or "%" are refused too, which keeps the host from changing the structure of the address it
// is put into.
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
    // Without this libcurl may use signals for its time-outs, which does not work in a program
    // with several threads.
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
    // The progress function is called only while this option is 0; otherwise abandoning a transfer
    // would have no effect.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &webworkers::checkAbandoned);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &abandon);
}

// Runs the set-up transfer and releases its handle. Any failure, a broken-off body included, gives
// an empty outcome.
Outcome perform(CURL* easy, Outcome& outcome)
{
    // Takes over the handle, which the caller must not touch afterwards. An HTTP error status
    // still counts as success here, so the body of a 404 page is returned; a time-out or an abort
    // drops whatever had arrived.
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    return result == CURLE_OK ? std::move(outcome) : Outcome{};
}

// Everything transferHttp needs, held by value so that it can move into the worker.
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

// Runs on a worker thread and blocks until the transfer ends. The shared pointers are parameters
// because the handle refers to the jar and the flag by plain pointer.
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
    // Must come after the common options, whose own proxy setting it replaces.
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
    // Splits the header text at CRLF and skips empty lines. For "A: 1\r\n\r\nB: 2" it adds bytes 0
    // to 3, skips the empty line at 6 and adds the rest from 8; without a closing CRLF `from` ends
    // at 14, past the size of 12, which stops the loop.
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
        // A name with a colon and no value tells libcurl to leave that header out.
        headers.add("Content-Type:");
    }
    headers.add("Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == http::Method::Post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The size must be set before the copy option, which otherwise measures the data with
        // strlen and would cut it at the first zero byte.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postData.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.postData.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    return perform(easy, outcome);
}

// Like transferHttp, it blocks its worker. Connecting may use up the whole limit, because the
// total time includes it.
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

} // namespace

CurlWebClient::CurlWebClient(std::shared_ptr<CookieJar> cookies, std::chrono::milliseconds readDeadline)
    : m_cookies(std::move(cookies)), m_readDeadline(readDeadline), m_transfers(std::make_shared<CurlTransfers>())
{
}

CurlWebClient::~CurlWebClient()
{
    // The abort comes first: without it the wait below would mostly run to its limit while
    // transfers went on.
    abortTransfers();
    m_transfers->waitUntilNone(kAbortWait);
}

void CurlWebClient::abortTransfers()
{
    m_transfers->abortAll();
}

std::size_t CurlWebClient::runningTransfers() const
{
    return m_transfers->count();
}

// The parameters are taken by value so that they live in the coroutine frame across the await.
QCoro::Task<std::string> CurlWebClient::httpRequest(HttpRequest request, std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw JobCancelled();
    }
    const auto started = std::chrono::steady_clock::now();
    const int seconds = request.timeoutSeconds > 0 ? request.timeoutSeconds : kDefaultTimeoutSeconds;
    // Counted from the call, while the library's own limit starts with the transfer. If a worker
    // starts 5 seconds late on a 90 second limit, the await still ends at 90.
    const auto deadline = started + std::chrono::seconds(seconds);

    const http::Method method = http::methodOf(request.method);
    const std::string host = http::hostOf(request.url);
    long long port = http::portOf(request.url);
    // portOf gives 0 when no digits follow the colon, so "shop:/a" is sent to port 80.
    if (port == 0) {
        port = 80;
    }
    if (method == http::Method::Unsupported || !isPlainHostName(host) || port < 0 || port > 65535) {
        co_return std::string();
    }

    PreparedRequest prepared;
    prepared.url = request.url;
    // Rebuilt from its parts: "Shop/a b#c" becomes host "shop", port 80 and path "/a%20b%23c".
    prepared.target =
        "http://" + host + ":" + std::to_string(port) + http::escapeUnsafeBytes(http::pathOf(request.url), true);
    prepared.method = method;
    prepared.proxy = text::removeAllSpaces(request.proxy);
    // A name or password of spaces alone counts as not given; otherwise its spaces are kept. The
    // proxy loses all of its spaces.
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
        startWebWorker(m_transfers, abandon, [prepared = std::move(prepared), cookies = m_cookies, abandon] {
            return transferHttp(prepared, cookies, abandon);
        });
    std::optional<Outcome> outcome = co_await awaitWebWorker(future, deadline, std::move(stop));
    // Nothing here means the deadline passed. A transfer that failed in time gives an outcome with
    // empty strings instead.
    if (!outcome) {
        if (request.receivedHeaders != nullptr) {
            request.receivedHeaders->clear();
        }
        co_return std::string();
    }
    // Written after the await, so the caller must keep the target string alive until the task has
    // finished.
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
    // A "#" stays as it is, since the address is passed on whole and libcurl does not send the
    // fragment.
    const std::string target = http::escapeUnsafeBytes(address, false);
    const auto limitMs = static_cast<long>(m_readDeadline.count());
    auto abandon = std::make_shared<Abandon>();
    const AbandonOnExit abandonOnExit{abandon};
    QFuture<Outcome> future = startWebWorker(m_transfers, abandon, [target, cookies = m_cookies, abandon, limitMs] {
        return transferRead(target, cookies, abandon, limitMs);
    });
    // The library's own limits end the transfer in time; the caller's deadline also covers a
    // worker that never got going.
    std::optional<Outcome> outcome = co_await awaitWebWorker(future, deadline, std::move(stop));
    if (!outcome) {
        co_return std::string();
    }
    co_return std::move(outcome->body);
}

} // namespace tavrel
