#pragma once

#include "core/webclient.h"
#include "web/cookiejar.h"

#include <memory>

namespace tavrel {

// The program's web client on libcurl. Each transfer runs on its own worker thread and the calling
// coroutine awaits it, so the event loop keeps running; the caller's thread must run a Qt event
// loop (the UI thread does). Every transfer uses the one cookie jar.
class CurlWebClient final : public WebClient {
public:
    explicit CurlWebClient(std::shared_ptr<CookieJar> cookies);

    // One exchange with the inputs' rules. The time-out is a fixed deadline from the start of the
    // call; after it the caller gets an empty body and the transfer's late result is dropped.
    QCoro::Task<std::string> httpRequest(HttpRequest request) override;
    // GET over HTTP/1.0 (TLS for https), the body whatever the status; no deadline of its own.
    QCoro::Task<std::string> readUrl(std::string address) override;

    CookieJar& cookies() { return *m_cookies; }

private:
    std::shared_ptr<CookieJar> m_cookies;
};

} // namespace tavrel
