#pragma once

#include "core/webclient.h"

#include <deque>
#include <string>
#include <vector>

namespace tavrel::test {

// Answers at once with queued replies (then with `defaultReply`) and records what was asked; when
// given a timeline, each request also appears there as "read <address>" or "request <url>".
class FakeWeb final : public WebClient {
public:
    QCoro::Task<std::string> httpRequest(HttpRequest request) override
    {
        note("request " + request.url);
        requests.push_back(std::move(request));
        co_return nextReply();
    }
    QCoro::Task<std::string> readUrl(std::string address) override
    {
        note("read " + address);
        reads.push_back(std::move(address));
        co_return nextReply();
    }

    std::vector<std::string>* timeline = nullptr;
    std::deque<std::string> replies;
    std::string defaultReply;
    std::vector<HttpRequest> requests;
    std::vector<std::string> reads;

private:
    void note(const std::string& entry)
    {
        if (timeline) {
            timeline->push_back(entry);
        }
    }
    std::string nextReply()
    {
        if (replies.empty()) {
            return defaultReply;
        }
        std::string reply = std::move(replies.front());
        replies.pop_front();
        return reply;
    }
};

} // namespace tavrel::test
