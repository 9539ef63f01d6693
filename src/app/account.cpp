/*
 * Ties one signed-in account's parts together: its session, web access, protocol, jobs, goals,
 * routine, journal and alerts. They share the members of m_owners, the clock and the job board,
 * and reach each other through callbacks that capture the account and read its members when
 * called. A lost zone connection goes through zoneLost to the journal and then the session keeper,
 * whose status changes come back to the journal, the alerts and the long-loss timer. Work that has
 * to wait (entering, starting or resuming a routine, signing out) runs as coroutines whose waits
 * end with the token of m_steps. row gathers the current state for display.
 */
#include "app/account.h"

#include "app/app.h"
#include "core/cancellation.h"
#include "core/gbk.h"

#include <QCoroFuture>
#include <QThread>

#include <algorithm>

namespace tavrel {

namespace {

// Translates the login's own result for the session keeper. A value that matches none of the cases
// also ends as Unreachable, through the return after the switch.
QCoro::Task<CredentialRenewal> renewCredentials(LoginCgi& loginCgi)
{
    const LoginCgi::Renewal renewal = co_await loginCgi.renew();
    switch (renewal) {
    case LoginCgi::Renewal::Renewed:
        co_return CredentialRenewal::Renewed;
    case LoginCgi::Renewal::Keyless:
        co_return CredentialRenewal::Keyless;
    case LoginCgi::Renewal::Unreachable:
        break;
    }
    co_return CredentialRenewal::Unreachable;
}

// The job shown for an account: the one that runs or stops, else the one that ran last.
const Job* shownJob(const JobBoard& board)
{
    // The first job that is not idle wins at once; the idle ones compete by start time. Of two
    // idle jobs started at 10:00 and 10:20, the second is shown.
    const Job* shown = nullptr;
    for (const Job* job : board.jobs()) {
        if (job->state() != JobState::Idle) {
            return job;
        }
        if (shown == nullptr || job->startedAt() > shown->startedAt()) {
            shown = job;
        }
    }
    // A default time_point marks a job that has never started, so a board on which nothing has run
    // gives null and row shows the account as idle.
    return shown != nullptr && shown->startedAt() != std::chrono::steady_clock::time_point{} ? shown : nullptr;
}

// A needed sign-in hides the phase, whatever it is, because no countdown or progress matters until
// the player has signed in.
std::string connectionText(const SessionStatus& status, std::chrono::steady_clock::time_point now)
{
    if (status.signInNeeded) {
        return gbk("需要登录");
    }
    switch (status.phase) {
    case SessionPhase::InGame:
        return gbk("游戏中");
    case SessionPhase::Connecting:
    case SessionPhase::Entering:
        return gbk("正在连接");
    case SessionPhase::Lost: {
        // The cast cuts off fractions: 4.9 s left shows 4. Once the attempt is due the difference
        // turns negative, and the max below keeps the text at 0 instead of showing, say, -2.
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(status.nextAttempt - now).count();
        return gbk("已断开，") + std::to_string(std::max<long long>(left, 0)) + gbk(" 秒后重试");
    }
    case SessionPhase::GivenUp:
        break;
    }
    return gbk("已放弃重连");
}

} // namespace

// Gives the surroundings an account takes from the program. The history is null and the callbacks
// are empty, so a caller that wants them must set them before building the Account; the fields not
// named here keep their defaults. Designated initializers have to stay in the order in which
// AccountEnvironment declares its fields.
AccountEnvironment environmentFrom(App& app, Clock& clock, const NameTables& names)
{
    return AccountEnvironment{.config = app.config(),
                              .clock = clock,
                              .names = names,
                              .settings = app.settings(),
                              .preferences = app.preferences(),
                              .history = nullptr,
                              .logFile = app.logFile(),
                              .notifier = app.notifier(),
                              .localNow = app.localNow(),
                              .severalAccounts = {},
                              .offerSignIn = {},
                              .cannotGoOn = {},
                              .endProgram = {},
                              .routineEnding = {}};
}

// Members are built in the order the class declares them, not the order written here, so m_env
// must be declared ahead of those that read it. Many members are handed references to others, or
// lambdas that use members built later; such a lambda must not be called before the constructor
// has got past the member it uses.
Account::Account(AccountEnvironment environment, std::shared_ptr<CookieJar> cookies, SessionCredentials credentials)
    : m_env(std::move(environment)), m_number(credentials.accountNumber), m_gate(m_env.clock),
      m_shown([now = m_env.localNow] { return now().time(); }), m_output(m_shown, m_env.logFile, m_number),
      m_alerts(
          m_env.notifier,
          [this] { return m_env.severalAccounts && m_env.severalAccounts() ? gbk("账号 ") + m_number : std::string(); },
          m_env.channels, [this] { return label(); }),
      m_journal(
          m_env.clock,
          [history = m_env.history](history::Record record) {
              // Without a history the journal still works, and its records are dropped here.
              if (history != nullptr) {
                  history->record(std::move(record));
              }
          },
          [this] { return m_owners.session.accountNumber(); }, m_env.historyNow),
      m_cookies(std::move(cookies)), m_web(m_cookies),
      m_loginCgi(m_env.config, m_owners.session, m_env.clock, m_web, m_output, m_env.endProgram),
      // The claim waits for the player's new sign-in when it finds the old one expired.
      m_eventClaim(m_env.config, m_owners.session, m_owners.character, m_env.clock, m_web, m_output,
                   [this] { return m_session.renewCredentials(true); }),
      m_protocol(m_env.zone != nullptr
                     ? ProtocolSession(m_env.config, m_owners, m_env.names, m_env.settings, m_env.clock, m_output,
                                       m_web, protocolHooks(), m_env.zone->link, m_env.zone->connector)
                     : ProtocolSession(m_env.config, m_owners, m_env.names, m_env.settings, m_env.clock, m_output,
                                       m_web, protocolHooks())),
      m_session(m_env.clock, m_output, m_protocol.handshake(), m_gate, &m_alerts,
                SessionKeeper::Hooks{.renewCredentials = [this] { return renewCredentials(m_loginCgi); },
                                     .closeConnection =
                                         [this] {
                                             // An account on its own socket closes that; one given
                                             // a zone by its environment has no ZoneConnection and
                                             // asks the zone to close, if it offers a way.
                                             if (ZoneConnection* connection = m_protocol.connection()) {
                                                 connection->close();
                                             } else if (m_env.zone != nullptr && m_env.zone->close) {
                                                 m_env.zone->close();
                                             }
                                         },
                                     .offerSignIn = m_env.offerSignIn}),
      m_automation(m_owners.pets, m_env.names, m_owners.character, m_protocol.mapPosition(), m_protocol.scene(),
                   m_gate.clock(), m_jobs, m_protocol.battleReports(), m_protocol.sender(), m_output, m_journal),
      // Farming goes on with its cycles while the player is asked to sign in again.
      m_farming(
          m_env.config, m_owners.session, m_gate.clock(), m_jobs, m_protocol.sender(), m_output, m_web,
          m_automation.moveToMapFunction(), [this] { return m_session.renewCredentials(false); }, m_journal),
      m_goals(
          m_goalsView, m_env.preferences.goals(m_number),
          Goals::Environment{.clock = m_env.clock,
                             .localNow = m_env.localNow,
                             .output = m_output,
                             .alerts = m_alerts,
                             .endProgram = m_env.endProgram,
                             .save = [this](const GoalSettings& goals) { m_env.preferences.setGoals(goals, m_number); },
                             .leadPet = [this] { return LeadPet::of(m_owners.pets.pets()[0]); },
                             .farmTotals = [this] { return m_farming.totals(); }}),
      m_goalsWiring(m_owners.pets, m_automation.battle(), m_automation.temple(), m_farming, m_goals,
                    m_protocol.battleReports(), m_alerts),
      m_routine(
          m_routineView, m_env.preferences.routine(m_number),
          RoutineRunner::Jobs{m_automation.battle(), m_automation.temple(), m_farming, m_automation.travel(), m_goals},
          RoutineRunner::Environment{
              .clock = m_env.clock,
              .output = m_output,
              .names = m_env.names,
              .pets = m_owners.pets,
              .position = m_protocol.mapPosition(),
              .scene = m_protocol.scene(),
              .character = m_owners.character,
              // In the game with the map and the pets known: what a step's checks read.
              .inGame =
                  [this] {
                      return m_gate.isUp() && m_protocol.mapPosition().isKnown() &&
                             m_owners.pets.pets()[0].species != 0;
                  },
              .save = [this](const Routine& routine) { m_env.preferences.setRoutine(routine, m_number); },
              .record = [this](const RoutineMark& mark) { recordRoutine(mark); },
              .ending =
                  [this](RoutineEnding ending) {
                      m_alerts.routineDone(gbk("流程的 ") + std::to_string(m_routineView.routine.get().steps.size()) +
                                           gbk(" 个步骤都已完成"));
                      // The alert above goes out first, so it has been raised whatever the hook
                      // then does with the ending.
                      if (m_env.routineEnding) {
                          m_env.routineEnding(ending);
                      }
                  }}),
      m_steps(m_env.clock),
      m_longLoss(m_env.clock, m_env.connectionLostMinutes, [this](int minutes) { m_alerts.connectionLostFor(minutes); })
{
    // A VIP state given from outside is set before anything connects. It also keeps the event
    // claim from starting (see protocolHooks).
    if (m_env.knownVip) {
        m_owners.character.setVip(*m_env.knownVip);
    }
    // An empty number means nobody is signed in yet: no credentials are stored and the journal is
    // not told. The credentials are moved only here, after m_number has copied the number out of
    // them.
    if (!m_number.empty()) {
        m_owners.session.setCredentials(std::move(credentials));
        m_journal.signedIn();
    }
    // Wired last, when every object whose signals it connects exists.
    wireSession();
}

Account::~Account()
{
    // Cancelled before end, because the jobs stopped there could wake a waiting sign-out, which
    // would go on to call its done callback in the middle of the destruction.
    m_steps.cancel();
    end();
}

// Called while m_protocol is being built, before m_automation exists, so the lambdas capture only
// the account and look up its members when a packet arrives. The protocol's endProgram is the
// environment's cannotGoOn, not the endProgram that the login and the goals receive.
ProtocolHooks Account::protocolHooks()
{
    return ProtocolHooks{
        .endProgram = m_env.cannotGoOn,
        .startEventClaim =
            [this] {
                if (!m_env.knownVip) {
                    m_eventClaim.start();
                }
            },
        // Travel, made after the connection it sends through, takes the reply.
        .mapChangeResult = [this](const PacketView& packet) { m_automation.travel().mapChangeResult(packet); },
        .welcomed = [this] { m_journal.welcomed(); },
        .petListArrived = [this](const auto& pets) { m_journal.petListArrived(pets); }};
}

void Account::zoneLost(LossCause cause, const std::string& detail)
{
    // The phase is read before the session hears of the loss, since handling it may change the
    // phase. A loss while still connecting writes nothing to the journal, but the session is told
    // in either case.
    if (m_session.status().get().phase == SessionPhase::InGame) {
        // The job abandons the run the loss cuts; the history keeps it all the same.
        m_journal.runCut(m_protocol.battleReports().battleOver());
        m_journal.connectionLost(detail);
    }
    m_session.connectionLost(cause, detail);
}

// The connections have m_context as their receiver, so they end when it is destroyed and their
// lambdas run on its thread.
void Account::wireSession()
{
    // The session gives such a connection up as lost and reconnects; the player hears why.
    QObject::connect(&m_protocol.battleReports(), &BattleReports::serverSilent, &m_context,
                     [this] { m_alerts.serverNotAnswering(); });
    // Null when the environment supplied the zone link; there is then no lost signal to connect,
    // and this wiring does not lead to zoneLost.
    if (ZoneConnection* connection = m_protocol.connection()) {
        QObject::connect(connection, &ZoneConnection::lost, &m_context,
                         [this](LossCause cause, const QString& detail) { zoneLost(cause, detail.toStdString()); });
    }
    // The history keeps each return to the game and the end of the attempts; the player hears of
    // the end on the desktop (of a sign-in to be made again only when the program cannot make it
    // by itself: the program says so).
    QObject::connect(m_session.status().notifier(), &Notifier::changed, &m_context,
                     [this, last = SessionStatus()]() mutable {
                         const SessionStatus now = m_session.status().get();
                         // The lambda keeps the previous status in last, so a change that leaves
                         // the phase alone, such as a new time for the next attempt, does nothing
                         // here.
                         if (now.phase != last.phase) {
                             m_longLoss.phaseChanged(last.phase, now.phase);
                             // The attempt number tells a return from a first entry: InGame with
                             // attempt 0 is not recorded, with attempt 2 it is a reconnection.
                             if (now.phase == SessionPhase::InGame && now.attempt > 0) {
                                 m_journal.reconnected();
                             } else if (now.phase == SessionPhase::GivenUp) {
                                 m_journal.connectionGivenUp();
                                 if (now.reason != GiveUpReason::SignInExpired) {
                                     m_alerts.reconnectGaveUp();
                                 }
                             }
                         }
                         last = now;
                     });
}

// Read anew at each call, so the character's name joins the number as soon as it is known.
std::string Account::label() const
{
    const auto& details = m_owners.character.details();
    return details && !details->name.empty() ? m_number + " " + details->name : m_number;
}

QCoro::Task<> Account::enter()
{
    // Not awaited: the menus load while the connection is being made.
    m_automation.travel().startLoadingMapMenus();
    co_await cancellable(m_protocol.connectToZone(), m_steps.token());
}

// May run more than once, as the destructor calls it again after an earlier call, so each part
// ended here has to bear a repeat.
void Account::end()
{
    // First: a routine cut by the program's end stays unfinished in the history, to go on next time.
    m_routine.programEnds();
    m_automation.battle().end(StopReason::ProgramEnd);
    m_farming.end(StopReason::ProgramEnd);
    m_automation.temple().end(StopReason::ProgramEnd);
    // The end may come from any thread; the journal lives on the event loop's.
    if (QThread::currentThread() == m_context.thread()) {
        // Called from another thread, end skips this, and the journal hears nothing of the end
        // from that call. After a sign-out it has already been told once by signOutWhenStopped.
        m_journal.programEnding();
    }
}

// Returns before the outcome is known if the history has to be read first; started then gets the
// result later.
void Account::startRoutine(RoutineOrigin origin, std::function<void(bool started)> started)
{
    m_steps.run(startRoutineAfterHistory(origin, std::move(started)));
}

namespace {

// The fallback after the switch turns a value outside the enumerators into Click.
history::RoutineOrigin originOf(RoutineOrigin origin)
{
    switch (origin) {
    case RoutineOrigin::Click:
        return history::RoutineOrigin::Click;
    case RoutineOrigin::Schedule:
        return history::RoutineOrigin::Schedule;
    case RoutineOrigin::CommandLine:
        return history::RoutineOrigin::CommandLine;
    }
    return history::RoutineOrigin::Click;
}

// Wraps the future in a task that can be handed to cancellable. The future is taken by value, so
// it lives in the coroutine's frame for the whole wait.
QCoro::Task<std::optional<history::UnfinishedRoutine>> awaited(QFuture<std::optional<history::UnfinishedRoutine>> read)
{
    co_return co_await read;
}

} // namespace

void Account::recordRoutine(const RoutineMark& mark)
{
    if (m_env.history == nullptr || m_number.empty()) {
        return;
    }
    history::RoutineEvent event;
    event.account = m_number;
    event.at = m_env.historyNow();
    if (mark.action == RoutineMark::Action::Start) {
        // A run is identified by the time of its Start mark. A routine started at 08:00 and
        // marking a step at 08:25 records at = 08:25 and run = 08:00. A resumed run gets its old
        // value back in startRoutineAfterHistory, and only a Start mark replaces it.
        m_routineRun = event.at;
    }
    event.run = m_routineRun;
    // Converted by number, so the two Action enums must keep the same values in the same order; an
    // enumerator added to one alone would be stored as a different action.
    event.action = static_cast<history::RoutineAction>(mark.action);
    event.origin = originOf(mark.origin);
    event.step = mark.step;
    event.stepTitle = mark.stepTitle;
    event.cycles = mark.cycles;
    event.detail = mark.detail;
    m_env.history->recordRoutine(std::move(event));
}

// Both parameters are taken by value because they are used after the wait, when the caller's own
// objects may be gone.
QCoro::Task<> Account::startRoutineAfterHistory(RoutineOrigin origin, std::function<void(bool)> started)
{
    std::optional<history::UnfinishedRoutine> unfinished;
    if (m_env.history != nullptr && !m_number.empty() && !m_routine.running()) {
        unfinished = co_await cancellable(awaited(m_env.history->unfinishedRoutine(m_number)), m_steps.token());
    }
    std::optional<RoutineResume> resume;
    // running is asked again because another start may have got in during the wait. The saved step
    // is an index from 0: with 4 steps, step 3 can be resumed, while step 4 no longer exists and
    // falls to the branch below.
    if (unfinished && unfinished->step < static_cast<int>(m_routine.routine().steps.size()) && !m_routine.running()) {
        // A run the program could not finish (it ended or crashed mid-way) goes on where it stood, as
        // the same run; a start by a click begins afresh and closes it.
        if (origin != RoutineOrigin::Click) {
            resume = RoutineResume{unfinished->step, unfinished->cycles};
            // Put back before the start, so the marks of the resumed run join the old run in the
            // history.
            m_routineRun = unfinished->run;
            // The origin of the unfinished run replaces the caller's. CommandLine stays as it was;
            // anything else, a click included, goes on as Schedule.
            origin = unfinished->origin == history::RoutineOrigin::CommandLine ? RoutineOrigin::CommandLine
                                                                               : RoutineOrigin::Schedule;
        } else {
            m_env.history->recordRoutine(history::closingEvent(m_number, *unfinished, gbk("未完成，已开始新的流程")));
        }
    } else if (unfinished && !m_routine.running()) {
        // Reached whatever the origin. The old run is closed and resume stays empty, so the start
        // below is a fresh one.
        m_output.appendRunLog(gbk("上次未完成的流程和现在的步骤对不上，不再继续"));
        m_env.history->recordRoutine(history::closingEvent(m_number, *unfinished, gbk("未完成，步骤已改变")));
    }
    const bool ok = m_routine.start(origin, resume);
    if (started) {
        started(ok);
    }
}

void Account::resumeUnfinishedRoutine()
{
    // Checked here because resumeIfUnfinished uses the history without testing it.
    if (m_env.history == nullptr || m_number.empty()) {
        return;
    }
    m_steps.run(resumeIfUnfinished());
}

QCoro::Task<> Account::resumeIfUnfinished()
{
    const auto unfinished = co_await cancellable(awaited(m_env.history->unfinishedRoutine(m_number)), m_steps.token());
    if (unfinished && !m_routine.running()) {
        // Never passes Click, which would close the unfinished run instead of resuming it. The
        // history is read a second time inside, and the running check is made again there. With
        // nothing unfinished no routine starts, unlike with startRoutine.
        co_await startRoutineAfterHistory(unfinished->origin == history::RoutineOrigin::CommandLine
                                              ? RoutineOrigin::CommandLine
                                              : RoutineOrigin::Schedule,
                                          {});
    }
}

void Account::signOut(std::function<void()> done)
{
    // Stopped before the jobs, so that a job's end is not taken as the cue for the next step.
    m_routine.stop();
    m_jobs.requestStopAll(StopReason::Click);
    m_steps.run(signOutWhenStopped(std::move(done)));
}

QCoro::Task<> Account::signOutWhenStopped(std::function<void()> done)
{
    // The job finishes its step as a click would let it; a lost connection ends it at once.
    while (m_jobs.anyActive()) {
        // Made anew for each pass, since one job's stop may leave another active. context is
        // declared after stopped and so destroyed first, which removes the connections before the
        // Wakeup their lambdas refer to is gone.
        Wakeup stopped;
        QObject context;
        for (const Job* job : m_jobs.jobs()) {
            QObject::connect(job, &Job::stopped, &context, [&stopped] { stopped.wake(); });
        }
        co_await stopped.wait(m_steps.token());
    }
    m_journal.programEnding();
    if (ZoneConnection* connection = m_protocol.connection()) {
        connection->close();
    }
    // Called last: no member of the account is used after it.
    if (done) {
        done();
    }
}

void Account::signedInAgain(const CookieJar& fresh, bool renewed)
{
    // The contents of the jar change, not the pointer, so m_web, built on the same jar, sends the
    // new cookies. This comes before the session is told, as it may then use them at once.
    m_cookies->replaceWith(fresh);
    m_session.signedInAgain(renewed);
}

// Fields whose source is not known yet, such as the character or the lead pet, keep the row's
// defaults.
AccountRow Account::row()
{
    AccountRow row;
    row.account = m_number;
    if (const auto& details = m_owners.character.details()) {
        row.character = details->name;
    }
    const PetSlot& lead = m_owners.pets.pets()[0];
    if (!lead.name.empty()) {
        row.leadPet = lead.name + " " + std::to_string(lead.level) + gbk("级");
    }
    row.map = m_protocol.mapPosition().name();
    if (const Job* job = shownJob(m_jobs)) {
        static const char* const kNames[] = {"自定义单刷", "高速代刷", "刷学分奇林贝"};
        // The job is recognised by its address; one that is neither battle nor temple counts as
        // farming, so a fourth job would need a case of its own here.
        const JobKind kind = job == &m_automation.battle()   ? JobKind::Battle
                             : job == &m_automation.temple() ? JobKind::Temple
                                                             : JobKind::Farming;
        static const char* const kStates[] = {"已停止", "运行中", "正在停止"};
        // Both tables are indexed by enum value and must follow the order of JobKind and JobState:
        // state 1 reads 运行中, and a value past 2 would read beyond either table.
        row.job = gbk(kNames[static_cast<int>(kind)]) + " " + gbk(kStates[static_cast<int>(job->state())]);
        // An idle job that ran earlier still gives its name and cycles, with jobActive false; 空闲
        // appears only when no job has ever started.
        row.cycles = job->cyclesSinceStart();
        row.jobActive = job->state() != JobState::Idle;
    } else {
        row.job = gbk("空闲");
    }
    row.expPerHour = m_goalsView.eta.get().perHour;
    row.connection = connectionText(m_session.status().get(), m_env.clock.now());
    row.lastLine = m_output.lastLine();
    return row;
}

} // namespace tavrel
