// Feeds arbitrary byte streams from the zone server through framing, the dispatcher and every
// packet handler, with pictures whose bytes the input chooses too.
//
// Input: one byte of switches, then records of an operation byte, a 16-bit big-endian length and
// that many bytes (cut short at the end of the input).

#include "automation/travel.h"
#include "core/gbk.h"
#include "core/jobscope.h"
#include "core/pausequeue.h"
#include "protocol/protocolsession.h"
#include "support/countinglink.h"
#include "support/quietoutput.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace {

using namespace tavrel;

// Coroutines parked until the input lets them go on. A stop of a waiter's token ends its wait at
// once with JobCancelled, as every await of a job must: an owner that goes cancels its jobs, and
// none may be resumed into it afterwards.
class Waiters {
public:
    PauseQueue::Wait wait(std::stop_token stop) { return m_queue.wait(m_round + kRound, std::move(stop)); }
    // Resumes every coroutine parked so far (not those that park again meanwhile); true when there
    // was any.
    bool resumeAll()
    {
        m_round += kRound;
        bool any = false;
        for (auto due = m_queue.earliest(); due && *due <= m_round; due = m_queue.earliest()) {
            m_queue.resumeEarliest();
            any = true;
        }
        return any;
    }

private:
    static constexpr std::chrono::seconds kRound{1};
    PauseQueue m_queue;
    PauseQueue::TimePoint m_round;
};

// Pauses last until the input says time has passed.
class HeldClock final : public Clock {
public:
    QCoro::Task<> pause(Milliseconds, std::stop_token stop) override { co_await m_held.wait(std::move(stop)); }
    std::chrono::steady_clock::time_point now() const override { return {}; }
    bool resumeAll() { return m_held.resumeAll(); }

private:
    Waiters m_held;
};

// Answers with the bodies the input queued, at once or when the input releases them.
class FuzzWeb final : public WebClient {
public:
    QCoro::Task<std::string> httpRequest(HttpRequest, std::stop_token) override { co_return std::string(); }
    QCoro::Task<std::string> readUrl(std::string, std::stop_token stop) override
    {
        if (hold) {
            co_await m_held.wait(std::move(stop));
        }
        std::string body;
        if (!replies.empty()) {
            body = std::move(replies.front());
            replies.pop_front();
        }
        co_return body;
    }
    bool release() { return m_held.resumeAll(); }

    bool hold = false;
    std::deque<std::string> replies;

private:
    Waiters m_held;
};

class FuzzConnector final : public ZoneConnector {
public:
    QCoro::Task<bool> open(std::string, std::uint16_t) override
    {
        const bool result = succeeds;
        co_return result;
    }
    bool succeeds = true;
};

enum Operation : std::uint8_t {
    Receive,
    QueuePicture,
    ReleasePictures,
    PassTime,
    PressPet,
    FramePet,
    Chat,
    VisitPage,
    Connect,
    OperationCount
};

void run(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return;
    }
    Config config;
    config.resourceHost = "res.test";
    config.zoneAddress = "127.0.0.1";
    config.zoneHostName = "zone.test";
    ProtocolOwners owners;
    NameTables names;
    owners.session.setCredentials({"123456", std::string(64, 'k'), ""});
    names.setMapNames(gbk("=13-新手村-=72-竞技场大厅-"));
    names.setPetNames(gbk("[7小火龙][12草叶兽][300水精灵]"));
    names.setSkillNames(gbk("0102-火焰喷发=0103-烈焰冲锋="));

    HeldClock clock;
    FuzzWeb web;
    QuietOutput output;
    CountingLink link;
    FuzzConnector connector;
    {
        Settings settings;
        // The travel that takes the map-change replies is made after the session it sends through.
        std::optional<Travel> travel;
        ProtocolSession session(config, owners, names, settings, clock, output, web,
                                ProtocolHooks{.endProgram = {},
                                              .startEventClaim = {},
                                              .mapChangeResult =
                                                  [&](const PacketView& packet) {
                                                      if (travel) {
                                                          travel->mapChangeResult(packet);
                                                      }
                                                  }},
                                link, connector);
        travel.emplace(names, session.mapPosition(), session.scene(), clock, session.sender(), output);
        JobScope connects(clock);

        const std::uint8_t switches = data[0];
        settings.setShowScenePlayers((switches & 1) != 0);
        web.hold = (switches & 2) != 0;
        connector.succeeds = (switches & 4) != 0;

        std::size_t at = 1;
        while (at < size) {
            const auto operation = static_cast<Operation>(data[at] % OperationCount);
            std::size_t length = 0;
            if (at + 2 < size) {
                length = static_cast<std::size_t>(data[at + 1]) << 8 | data[at + 2];
            }
            at = std::min(size, at + 3);
            length = std::min(length, size - at);
            const std::string bytes(reinterpret_cast<const char*>(data + at), length);
            at += length;
            const int number = bytes.empty() ? 0 : static_cast<std::int8_t>(bytes[0]);
            switch (operation) {
            case Receive:
                session.receive(bytes);
                break;
            case QueuePicture:
                web.replies.push_back(bytes);
                break;
            case ReleasePictures:
                web.release();
                break;
            case PassTime:
                clock.resumeAll();
                break;
            case PressPet:
                owners.pets.select(number);
                break;
            case FramePet:
                owners.pets.frame(number);
                break;
            case Chat:
                session.chat().say(bytes);
                break;
            case VisitPage:
                session.firstVisitRequests(number);
                break;
            case Connect:
                connects.run(session.connectToZone());
                break;
            case OperationCount:
                break;
            }
        }
    }
    // Everything still waiting ends now that the session is gone.
    for (int round = 0; round < 1000 && (web.release() || clock.resumeAll()); ++round) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    run(data, size);
    return 0;
}
