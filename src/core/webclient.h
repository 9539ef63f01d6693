#pragma once

#include <QCoroTask>

#include <string>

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

// The program's two ways to the web. Results are body bytes, empty on every failure.
class WebClient {
public:
    virtual ~WebClient() = default;
    virtual QCoro::Task<std::string> httpRequest(HttpRequest request) = 0;
    virtual QCoro::Task<std::string> readUrl(std::string address) = 0;
};

} // namespace tavrel
