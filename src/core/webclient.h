#pragma once

#include "core/cancellation.h"

#include <QCoroTask>

#include <stop_token>
#include <string>
#include <utility>

namespace tavrel {

// Inputs of one HTTP exchange; every field but `url` is optional.
struct HttpRequest {
    std::string url;
    std::string method;
    std::string proxy;
    std::string userName;
    std::string password;
    std::string extraHeaders;
    std::string postData;
    int timeoutSeconds = 0; // 0: the default of 90 seconds
    std::string* receivedHeaders = nullptr;
};

// The program's two ways to the web. Results are body bytes, empty on every failure. When `stop`
// is stopped before or during a transfer, the transfer is told to stop and the await throws
// JobCancelled at once (inside request_stop()).
class WebClient {
public:
    virtual ~WebClient() = default;
    virtual QCoro::Task<std::string> httpRequest(HttpRequest request, std::stop_token stop) = 0;
    virtual QCoro::Task<std::string> readUrl(std::string address, std::stop_token stop) = 0;
    // Transfers nothing cancels.
    QCoro::Task<std::string> httpRequest(HttpRequest request)
    {
        return httpRequest(std::move(request), std::stop_token());
    }
    QCoro::Task<std::string> readUrl(std::string address) { return readUrl(std::move(address), std::stop_token()); }
};

} // namespace tavrel
