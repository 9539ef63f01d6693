#pragma once

#include "core/pausequeue.h"
#include "core/webclient.h"

#include <deque>
#include <string>
#include <vector>

namespace tavrel::test {

// Answers at once with queued replies (then with `defaultReply`) and records what was asked; when
// given a timeline, each request also appears there as "read <address>" or "request <url>". While
// `holdReads` is set, a plain read answers only when the test calls releaseReads().
class FakeWeb final : public WebClient {
public:
    QCoro::Task<std::string> httpRequest(HttpRequest request, std::stop_token) override
    {
        note("request " + request.url);
        requests.push_back(std::move(request));
        co_return nextReply();
    }
    QCoro::Task<std::string> readUrl(std::string address, std::stop_token stop) override
    {
        note("read " + address);
        reads.push_back(std::move(address));
        if (holdReads) {
            co_await m_held.wait({}, std::move(stop)); // all alike: oldest first
        }
        co_return nextReply();
    }
    // Lets every held read finish, oldest first.
    void releaseReads()
    {
        while (!m_held.empty()) {
            m_held.resumeEarliest();
        }
    }
    std::size_t heldReads() const { return m_held.size(); }

    bool holdReads = false;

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

    PauseQueue m_held;
};

} // namespace tavrel::test
