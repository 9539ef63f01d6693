#pragma once

#include "core/clock.h"
#include "core/jobscope.h"
#include "core/runjournal.h"
#include "history/records.h"

#include <QCoroTask>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace tavrel {

// Turns what the jobs and the connection tell into the records of the run history.
//
// A battle or a temple run is written once its result is known: the pets after it are those of the
// pet list the server sends after its battle-over report. The record waits for that list at most
// kAfterWait after the run's end; the next run, a job's stop, a lost connection and the program's
// end close it sooner, with the newest pets known. Records carry the signed-in account; with none
// (no sign-in yet) nothing is written. Everything happens on the event loop's thread.
class HistoryJournal final : public RunJournal {
public:
    using Write = std::function<void(history::Record)>;
    using AccountNumber = std::function<std::string()>;
    using Now = std::function<history::EpochMs()>;

    static constexpr Milliseconds kAfterWait{3000};

    HistoryJournal(Clock& clock, Write write, AccountNumber account, Now now);

    void jobStarted(JobKind job) override;
    void jobStopped(JobKind job, StopReason reason) override;
    void battleBegan(const BattleBegin& battle) override;
    void battleEnded(bool reported) override;
    void templeRunBegan(const TempleBegin& run) override;
    void templeRunEnded(bool reported) override;
    void awardClaimed(const AwardClaim& award) override;
    void connectionLost(const std::string& detail) override;
    // The connection was lost in the middle of a battle or temple run, before the job ended it: the
    // job abandons the run, and its record ends here, confirmed when its battle-over report had
    // come. Told before connectionLost.
    void runCut(bool reported);
    void reconnected() override;
    void connectionGivenUp() override;

    // What the program sees itself: the sign-in (the account is known), the welcome of the zone
    // server, and every pet list.
    void signedIn();
    void welcomed();
    void petListArrived(const std::array<PetSlot, 6>& pets);
    // The program ends: the finished run still open is written, every running job stops with the
    // program's end, and the session ends.
    void programEnding();

private:
    // A battle or temple run, from its beginning until its pets after are known.
    struct Open {
        std::variant<history::BattleRecord, history::TempleRecord> record;
        int fighterSlot = 0; // 1 or 2 for a battle; the temple keeps no fighter
        bool ended = false;
        bool reported = false;
        bool listSinceBegin = false; // a pet list arrived while it ran
    };

    void begin(Open open);
    void end(bool reported);
    // Writes the open run, its pets after as the newest pet list shows them.
    void close();
    QCoro::Task<> closeLater();
    // True while the report's pet list is still to come.
    bool awaitsPetList() const;
    void write(history::Record record);
    void session(history::SessionEventKind kind, std::string detail = {});
    void jobEvent(JobKind job, history::JobAction action, history::JobReason reason);

    Write m_write;
    AccountNumber m_account;
    Now m_now;
    std::optional<Open> m_open;
    std::optional<std::array<PetSnapshot, 6>> m_pets; // the newest pet list
    std::array<bool, 3> m_running{};                  // by JobKind
    bool m_signedIn = false;
    // Last: the wait for a pet list ends before what it uses goes.
    JobScope m_wait;
};

} // namespace tavrel
