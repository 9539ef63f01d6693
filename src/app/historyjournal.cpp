/*
 * Keeps at most one battle or temple run open and turns it, along with job and connection events,
 * into history records. A run passes through begin, end and close: end fixes its time and outcome,
 * close adds the pets from the newest list and writes it. Between the two it may wait for a pet
 * list, and a timer bounds that wait. Whatever comes first, list, timer, next run or another
 * closing event, goes through close, which empties the open slot and so keeps a run from being
 * written twice.
 */
#include "app/historyjournal.h"

#include <utility>

namespace tavrel {

using namespace history;

namespace {

// The values after start as copies of those before, so a run with no usable later list shows no
// gain.
PetProgress progressOf(const PetSnapshot& pet)
{
    return {.name = pet.name,
            .speciesNo = pet.species,
            .levelBefore = pet.level,
            .expBefore = pet.exp,
            .nextLevelExpBefore = pet.nextLevelExp,
            .levelAfter = pet.level,
            .expAfter = pet.exp};
}

// The pet in `slot` (1..6) of the newest list is this pet after the run, unless another species
// has taken its place: then nothing is known of it and it counts as unchanged.
void takeAfter(PetProgress& pet, const std::array<PetSnapshot, 6>& pets, int slot)
{
    // Slots count from 1, so slot 1 reads index 0; at() throws for a slot outside 1..6.
    const PetSnapshot& now = pets.at(static_cast<std::size_t>(slot - 1));
    // Species 12 at level 30 before and 31 in the list gives levelAfter 31; with species 40 in
    // that slot, levelAfter stays 30.
    if (now.species == pet.speciesNo) {
        pet.levelAfter = now.level;
        pet.expAfter = now.exp;
    }
}

history::Job jobOf(JobKind kind)
{
    switch (kind) {
    case JobKind::Battle:
        return history::Job::Battle;
    case JobKind::Temple:
        return history::Job::Temple;
    case JobKind::Farming:
        break;
    }
    return history::Job::Farming;
}

JobReason reasonOf(StopReason reason)
{
    switch (reason) {
    case StopReason::Click:
        return JobReason::Click;
    case StopReason::Rule:
        return JobReason::Rule;
    case StopReason::Refusal:
        return JobReason::Refusal;
    case StopReason::ProgramEnd:
        break;
    }
    return JobReason::ProgramEnd;
}

Healing healingOf(int healMode)
{
    // Every mode but 0 and 2 counts as coins, 1 as well as an unknown 7.
    return healMode == 0 ? Healing::InPlace : healMode == 2 ? Healing::Hospital : Healing::Coins;
}

} // namespace

HistoryJournal::HistoryJournal(Clock& clock, Write write, AccountNumber account, Now now)
    : m_write(std::move(write)), m_account(std::move(account)), m_now(std::move(now)), m_wait(clock)
{
}

void HistoryJournal::write(Record record)
{
    if (m_write) {
        m_write(std::move(record));
    }
}

void HistoryJournal::session(SessionEventKind kind, std::string detail)
{
    // Asked anew for each event, so events before the account is known are dropped, not kept for
    // later.
    std::string account = m_account();
    if (!account.empty()) {
        write(SessionEvent{.account = std::move(account), .at = m_now(), .kind = kind, .detail = std::move(detail)});
    }
}

void HistoryJournal::jobEvent(JobKind job, JobAction action, JobReason reason)
{
    std::string account = m_account();
    if (!account.empty()) {
        write(JobEvent{.account = std::move(account),
                       .at = m_now(),
                       .job = jobOf(job),
                       .action = action,
                       .reason = reason,
                       .detail = {}});
    }
}

void HistoryJournal::jobStarted(JobKind job)
{
    auto& running = m_running[static_cast<std::size_t>(job)];
    // A start that overtook its chain's stop: the stop click came first.
    if (running) {
        // Must come before the flag is set below: jobStopped clears the same array element that
        // `running` refers to.
        jobStopped(job, StopReason::Click);
    }
    running = true;
    jobEvent(job, JobAction::Start, JobReason::Click);
}

void HistoryJournal::jobStopped(JobKind job, StopReason reason)
{
    // A finished run with nothing more to wait for is written ahead of the job's stop. One still
    // awaiting its list stays open, so its record can follow the stop event.
    if (m_open && m_open->ended && !awaitsPetList()) {
        close();
    }
    m_running[static_cast<std::size_t>(job)] = false;
    jobEvent(job, JobAction::Stop, reasonOf(reason));
}

void HistoryJournal::battleBegan(const BattleBegin& battle)
{
    // Account and pets are fixed at the start; a change of account during the run does not move
    // the record to the other one.
    BattleRecord record{.account = m_account(),
                        .start = m_now(),
                        .mapId = battle.mapId,
                        .mapName = battle.mapName,
                        .monsterId = std::to_string(battle.monsterId),
                        .monsterName = battle.monsterName,
                        .mode = battle.proxy ? BattleMode::Proxy : BattleMode::Solo,
                        .healing = healingOf(battle.healMode),
                        .fighter = progressOf(battle.fighter),
                        .lead = progressOf(battle.lead)};
    begin({.record = std::move(record), .fighterSlot = battle.fighterSlot});
}

void HistoryJournal::battleEnded(bool reported)
{
    end(reported);
}

void HistoryJournal::templeRunBegan(const TempleBegin& run)
{
    begin({.record = TempleRecord{.account = m_account(),
                                  .variant = run.pantheon ? TempleVariant::Pantheon : TempleVariant::HeroTemple,
                                  .start = m_now(),
                                  .lead = progressOf(run.lead)}});
}

void HistoryJournal::templeRunEnded(bool reported)
{
    end(reported);
}

void HistoryJournal::awardClaimed(const AwardClaim& award)
{
    std::string account = m_account();
    if (account.empty()) {
        return;
    }
    write(AwardRecord{.account = std::move(account),
                      .at = m_now(),
                      .project = award.project,
                      .message = award.message,
                      .coins = award.coins,
                      .credits = award.credits,
                      .stamina = award.stamina,
                      .wisdom = award.wisdom,
                      .charm = award.charm});
}

void HistoryJournal::connectionLost(const std::string& detail)
{
    // The pet list a report asked for will not come over a lost connection.
    if (m_open && m_open->ended) {
        close();
    }
    session(SessionEventKind::ConnectionLost, detail);
}

void HistoryJournal::runCut(bool reported)
{
    // Ending the run first lets the connectionLost that follows write it at once; a run not yet
    // ended would be left open there. A run the job has already ended keeps its outcome.
    if (m_open && !m_open->ended) {
        end(reported);
    }
}

void HistoryJournal::reconnected()
{
    session(SessionEventKind::Reconnected);
}

void HistoryJournal::connectionGivenUp()
{
    session(SessionEventKind::GivenUp);
}

void HistoryJournal::signedIn()
{
    m_signedIn = true;
    session(SessionEventKind::SignIn);
}

void HistoryJournal::welcomed()
{
    session(SessionEventKind::Welcome);
}

void HistoryJournal::petListArrived(const std::array<PetSlot, 6>& pets)
{
    std::array<PetSnapshot, 6> snapshots;
    for (std::size_t i = 0; i < pets.size(); ++i) {
        snapshots[i] = snapshotOf(pets[i]);
    }
    // Stored before any close below, since close reads the pets after the run from here.
    m_pets = std::move(snapshots);
    if (!m_open) {
        return;
    }
    if (m_open->ended) {
        close();
    } else {
        m_open->listSinceBegin = true;
    }
}

void HistoryJournal::programEnding()
{
    // The run goes first, then the job stops, then the session's end, so the history reads in that
    // order. The flags are cleared on the way, so a second call writes nothing more.
    if (m_open) {
        close();
    }
    for (std::size_t job = 0; job < m_running.size(); ++job) {
        if (m_running[job]) {
            jobStopped(static_cast<JobKind>(job), StopReason::ProgramEnd);
        }
    }
    if (m_signedIn) {
        m_signedIn = false;
        session(SessionEventKind::ProgramEnd);
    }
}

void HistoryJournal::begin(Open open)
{
    // A previous run that has ended is written now with the newest pets known; one that never
    // ended is dropped by close.
    if (m_open) {
        close();
    }
    m_open = std::move(open);
}

void HistoryJournal::end(bool reported)
{
    // The first end wins: a later call, such as the job's own after runCut, changes neither time
    // nor outcome.
    if (!m_open || m_open->ended) {
        return;
    }
    m_open->ended = true;
    m_open->reported = reported;
    // Taken here rather than at writing, so the wait for the list does not lengthen the run.
    const EpochMs at = m_now();
    const BattleEnd endedBy = reported ? BattleEnd::Report : BattleEnd::Unconfirmed;
    if (auto* battle = std::get_if<BattleRecord>(&m_open->record)) {
        battle->end = at;
        battle->endedBy = endedBy;
    } else {
        auto& temple = std::get<TempleRecord>(m_open->record);
        temple.end = at;
        temple.endedBy = endedBy;
    }
    // The list the report asked for came while the battle still ran.
    if (reported && m_open->listSinceBegin) {
        close();
        return;
    }
    // An unconfirmed run waits too, even if a list came while it ran: that list may predate the
    // result, and a newer one can still arrive within kAfterWait.
    m_wait.run(closeLater());
}

bool HistoryJournal::awaitsPetList() const
{
    // Only a reported run is owed a list, and one that arrived during the run already counts as
    // it.
    return m_open && m_open->ended && m_open->reported && !m_open->listSinceBegin;
}

QCoro::Task<> HistoryJournal::closeLater()
{
    co_await m_wait.pause(kAfterWait);
    // Looked at again after the pause, because the run may have been closed meanwhile.
    if (m_open && m_open->ended) {
        close();
    }
}

void HistoryJournal::close()
{
    // Needs an open run; callers check. It is moved out and the slot emptied before anything is
    // written, so a call back into the journal from the write function finds no open run.
    Open open = std::move(*m_open);
    m_open.reset();
    // The wait for this run's pet list is over; cancelled from within, closeLater leaves at once.
    m_wait.cancel();
    // A run the program's end cut short has no result to keep.
    if (!open.ended) {
        return;
    }
    if (auto* battle = std::get_if<BattleRecord>(&open.record)) {
        // With no list received yet, the values after stay equal to those before. The lead is read
        // from slot 1 and the fighter from its own slot; when both are slot 1, they get the same
        // values.
        if (m_pets) {
            takeAfter(battle->fighter, *m_pets, open.fighterSlot);
            takeAfter(battle->lead, *m_pets, 1);
        }
        if (!battle->account.empty()) {
            write(std::move(*battle));
        }
        return;
    }
    auto& temple = std::get<TempleRecord>(open.record);
    if (m_pets) {
        takeAfter(temple.lead, *m_pets, 1);
    }
    if (!temple.account.empty()) {
        write(std::move(temple));
    }
}

} // namespace tavrel
