#pragma once

#include "core/webclient.h"
#include "web/cookiejar.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace tavrel {

// How long a plain read may take, connecting included. A picture or an award claim that stalls
// must not hold its caller for good: after this the read gives the empty body.
inline constexpr std::chrono::milliseconds kReadUrlDeadline{30'000};

struct CurlTransfers;

// The program's web client on libcurl. Each transfer runs on one of the process's shared web
// workers (web/webworkers.h) and the calling coroutine awaits it, so the event loop keeps running;
// the caller's thread must run a Qt event loop (the UI thread does). Every transfer uses the one
// cookie jar.
class CurlWebClient final : public WebClient {
public:
    // `readDeadline` bounds every plain read; tests shorten it.
    explicit CurlWebClient(std::shared_ptr<CookieJar> cookies,
                           std::chrono::milliseconds readDeadline = kReadUrlDeadline);
    // Aborts the transfers still running and waits a little for their threads to end.
    ~CurlWebClient() override;
    CurlWebClient(const CurlWebClient&) = delete;
    CurlWebClient& operator=(const CurlWebClient&) = delete;

    using WebClient::httpRequest;
    using WebClient::readUrl;
    // One exchange with the inputs' rules. The time-out is a fixed deadline from the start of the
    // call; after it the caller gets an empty body and the transfer is told to stop. A stop of
    // `stop` tells the transfer to stop too, and the await throws JobCancelled at once.
    QCoro::Task<std::string> httpRequest(HttpRequest request, std::stop_token stop) override;
    // GET over HTTP/1.0 (TLS for https), the body whatever the status; the empty body once the read
    // deadline has passed, and the transfer is told to stop. A stop of `stop` as above.
    QCoro::Task<std::string> readUrl(std::string address, std::stop_token stop) override;

    // Tells every running transfer to stop: each ends at its next progress check (within about a
    // second) and its caller gets the empty body. Safe from any thread.
    void abortTransfers();
    // Transfers whose worker thread has not ended yet.
    std::size_t runningTransfers() const;

    CookieJar& cookies() { return *m_cookies; }

private:
    std::shared_ptr<CookieJar> m_cookies;
    std::chrono::milliseconds m_readDeadline;
    std::shared_ptr<CurlTransfers> m_transfers;
};

} // namespace tavrel
