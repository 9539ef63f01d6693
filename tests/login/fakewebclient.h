#pragma once

#include "core/webclient.h"

#include <map>
#include <string>
#include <vector>

namespace tavrel::test {

// Answers each address with a fixed body (empty when unknown) and records what was asked.
class FakeWebClient final : public WebClient {
public:
    QCoro::Task<std::string> httpRequest(HttpRequest request, std::stop_token) override
    {
        requested.push_back(request.url);
        auto it = bodies.find(request.url);
        co_return it == bodies.end() ? std::string() : it->second;
    }
    QCoro::Task<std::string> readUrl(std::string address, std::stop_token) override
    {
        requested.push_back(address);
        auto it = bodies.find(address);
        co_return it == bodies.end() ? std::string() : it->second;
    }

    std::map<std::string, std::string> bodies;
    std::vector<std::string> requested;
};

} // namespace tavrel::test
