/*
 * Runs the program against a sandbox world in one process, with helpers that click through its
 * widgets and read back what the world recorded. A test first signs in through the browser form;
 * the waits that follow keep the event loop turning until the account, its window and the game
 * data are there, and only then can the page and battle helpers find their controls. Failed checks
 * inside a helper return only from that helper, so callers wrap the calls in
 * ASSERT_NO_FATAL_FAILURE. Evidence gathers for the whole test in the world's timeline and in the
 * fixture's lists of messages, opened addresses and status texts, which the last helpers query.
 */
#include "e2e/e2efixture.h"

#include "app/developmentsignin.h"
#include "core/gbk.h"
#include "sandbox/websites.h"
#include "ui/rollupmenu.h"
#include "ui/statusbar.h"
#include "web/cookiejar.h"
#include "web/curlwebclient.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace tavrel::e2e {

namespace {

// Used by the constructors that take no zone. A test passing its own ZoneOptions gets them as they
// stand, so it must set gatewayDelivery itself if it wants it.
sandbox::ZoneOptions quietZone()
{
    sandbox::ZoneOptions options;
    options.sceneChatter = false;
    options.gatewayDelivery = true;
    return options;
}

Config configFor(sandbox::World& world, const QString& workDir)
{
    // Changes a copy, so the world's own config keeps its work directory.
    Config config = world.config();
    config.workDir = workDir.toStdString();
    return config;
}

} // namespace

void sendSignInForm(SignInWindow& window, const QString& account, const QString& password, bool remember)
{
    // The page says whether it had the form; until it has, ask again.
    QElapsedTimer waited;
    waited.start();
    bool sent = false;
    while (!sent && waited.elapsed() < kSignInTimeoutMs) {
        // Empty means the script has not reported yet, which differs from a reported false: the
        // first keeps the wait below going, the second leads to another try.
        std::optional<QJsonValue> answer;
        window.runJavaScript(signInFormScript(account, password, remember),
                             [&](const QJsonValue& result) { answer = result; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, kSignInTimeoutMs));
        // A result that is not a JSON boolean also reads as false and is asked for again.
        sent = answer->toBool();
        if (!sent) {
            // qWait runs the event loop during the pause, so the page can go on loading between
            // tries.
            QTest::qWait(100);
        }
    }
    ASSERT_TRUE(sent);
}

ProgramOnWorld::ProgramOnWorld() : ProgramOnWorld(quietZone())
{
}

ProgramOnWorld::ProgramOnWorld(const sandbox::ZoneOptions& zone) : ProgramOnWorld(zone, 0)
{
}

ProgramOnWorld::ProgramOnWorld(int extraAccounts) : ProgramOnWorld(quietZone(), extraAccounts)
{
}

// The other constructors all end here. Member order matters: world and workDir must exist before
// configFor reads them, and program is declared last so that the counters and lists its callbacks
// reach through `this` are built before it and destroyed after it.
ProgramOnWorld::ProgramOnWorld(const sandbox::ZoneOptions& zone, int extraAccounts)
    : world(sandbox::Scenario{}, zone, extraAccounts),
      program(configFor(world, workDir.path()),
              ProgramEnvironment{.exitProcess = [this] { ++ended; },
                                 .openAddress = [this](const std::string& address) { opened.push_back(address); },
                                 .signInProgram = kSignInProgram,
                                 .localNow = [this] { return QDateTime::currentDateTime().addMSecs(localShiftMs); },
                                 // Notifications go quickly and a failed one is tried again within seconds.
                                 .noticeGathering = Milliseconds(2000),
                                 .noticeRetryDelays = {Milliseconds(1000), Milliseconds(2000)}})
{
    // A message box would wait for a click forever: note its text and close it.
    QObject::connect(&modalWatch, &QTimer::timeout, [this] {
        // The timer also fires inside a box's own event loop, which is how a blocking box gets
        // closed. Other modal widgets fail the cast and stay open. One box is handled per tick, so
        // two stacked boxes take two ticks.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            messages.push_back(box->text().toStdString());
            box->done(QMessageBox::Ok);
        }
    });
    modalWatch.start(200);
}

void ProgramOnWorld::signIn(const QString& number, const QString& password)
{
    ASSERT_TRUE(world.running());
    program.start();
    ASSERT_NE(program.app().loginWindow(), nullptr);
    ASSERT_NO_FATAL_FAILURE(sendSignInForm(program.loginWindow(), number, password));
}

void ProgramOnWorld::signInAndEnter(const QString& number, const QString& password)
{
    ASSERT_NO_FATAL_FAILURE(signIn(number, password));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window() && window()->isVisible(); }, kSignInTimeoutMs));
    // The sign-in window may outlive the first showing of the main window, so its end is waited
    // for separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.app().loginWindow() == nullptr; }, kReplyTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // account() throws when there is no account; the window found above came from the
            // first account, so it can be called here.
            return account().protocol().mapPosition().isKnown() && !program.names().mapNames().empty() &&
                   !program.names().petNames().empty() && !account().owners().pets.pets()[0].name.empty() &&
                   account().protocol().scene().wildMonster(0).has_value();
        },
        kReplyTimeoutMs));
    EXPECT_EQ(account().owners().session.accountNumber(), number.toStdString());
}

void ProgramOnWorld::signInAnother(const QString& number, const QString& password)
{
    program.addAccount();
    ASSERT_NE(program.app().loginWindow(), nullptr);
    ASSERT_NO_FATAL_FAILURE(sendSignInForm(program.loginWindow(), number, password));
    const std::string wanted = number.toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up by number at each poll, because the account does not exist until its
            // sign-in succeeds, and account() and window() would give the first account instead.
            Account* made = program.account(wanted);
            return made != nullptr && inGame(*made) && windowOf(wanted) != nullptr && windowOf(wanted)->isVisible();
        },
        kSignInTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.app().loginWindow() == nullptr; }, kReplyTimeoutMs));
}

void ProgramOnWorld::addWithoutWindow(const QString& number, const QString& password)
{
    auto jar = std::make_shared<CookieJar>();
    {
        CurlWebClient web(jar);
        // The reply is not examined. What counts are the cookies left in the jar; whether they are
        // enough shows in the checks on `made`.
        QCoro::waitFor(
            web.httpRequest(sandbox::signInFormPost(world.config(), number.toStdString(), password.toStdString())));
    }
    Account* made = QCoro::waitFor(program.addAccountWithoutWindow(jar));
    ASSERT_NE(made, nullptr) << number.toStdString();
    const std::string wanted = number.toStdString();
    ASSERT_EQ(made->number(), wanted);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Account* entered = program.account(wanted);
            return entered != nullptr && inGame(*entered);
        },
        kReplyTimeoutMs))
        << wanted;
    EXPECT_EQ(program.windowOf(*made), nullptr);
}

Account& ProgramOnWorld::accountOf(const std::string& number)
{
    Account* found = program.account(number);
    // A function returning a reference cannot use ASSERT macros, so the failure is recorded and
    // the exception ends the test.
    if (found == nullptr) {
        ADD_FAILURE() << "no account " << number;
        throw std::runtime_error("no account " + number);
    }
    return *found;
}

MainWindow* ProgramOnWorld::windowOf(const std::string& number)
{
    Account* found = program.account(number);
    AccountWindow* view = found != nullptr ? program.windowOf(*found) : nullptr;
    return view != nullptr ? view->window() : nullptr;
}

// Unlike the wait in signInAndEnter, this requires the InGame phase and leaves out the name
// tables, which belong to the program and not to one account.
bool ProgramOnWorld::inGame(Account& account)
{
    return account.session().status().get().phase == SessionPhase::InGame &&
           account.protocol().mapPosition().isKnown() && !account.owners().pets.pets()[0].name.empty() &&
           account.protocol().scene().wildMonster(0).has_value();
}

void ProgramOnWorld::click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
    // A disabled widget ignores mouse clicks, so without this check the test would fail later, far
    // from the cause.
    ASSERT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void ProgramOnWorld::pick(RollUpMenu* menu, int index)
{
    ASSERT_NE(menu, nullptr);
    // Only direct children count as entries, so buttons nested deeper do not shift the index. It
    // starts at zero: with three entries, 2 is the last that passes.
    const auto entries = menu->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
    ASSERT_LT(index, entries.size()) << menu->objectName().toStdString();
    click(entries[index]);
}

void ProgramOnWorld::openPage(int index)
{
    pick(control<RollUpMenu>("jlscd1"), index);
    // Checked without a wait, so the click must change the page before it returns. Entry index and
    // page number are the same.
    ASSERT_EQ(program.windowOf(account())->navigation().currentPage().get(), index);
}

void ProgramOnWorld::startSoloBattles()
{
    // The page comes first because click() refuses hidden widgets, and the button comes last, once
    // every choice is made.
    ASSERT_NO_FATAL_FAILURE(openPage(4));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_野怪"), 0));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_模式"), 0)); // 单刷
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_技能"), 0));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_回血"), 0)); // 奇林贝回血
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮3")));
}

void ProgramOnWorld::startSoloBattles(MainWindow& in)
{
    // openPage cannot serve here: it works on the first account's window.
    ASSERT_NO_FATAL_FAILURE(pick(test::control<RollUpMenu>(in, "jlscd1"), 4));
    ASSERT_NO_FATAL_FAILURE(pick(test::control<RollUpMenu>(in, "组件_列表_野怪"), 0));
    ASSERT_NO_FATAL_FAILURE(pick(test::control<RollUpMenu>(in, "组件_列表_模式"), 0)); // 单刷
    ASSERT_NO_FATAL_FAILURE(pick(test::control<RollUpMenu>(in, "组件_列表_技能"), 0));
    ASSERT_NO_FATAL_FAILURE(pick(test::control<RollUpMenu>(in, "组件_列表_回血"), 0)); // 奇林贝回血
    ASSERT_NO_FATAL_FAILURE(click(test::control<QPushButton>(in, "按钮3")));
}

QString ProgramOnWorld::status()
{
    return control<StatusBar>("状态条1")->partText(1);
}

QString ProgramOnWorld::runLog()
{
    return control<QPlainTextEdit>("编辑框3")->toPlainText();
}

bool ProgramOnWorld::waitNotingStatus(const std::function<bool()>& done, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // status() throws without a main window, so one must exist before this wait starts.
            const QString now = status();
            // Only changes are kept: polls reading A, A, B, A add A, B, A. The list is never
            // cleared here, so it runs on across waits, and sawStatus searches all of it.
            if (statusSeen.empty() || statusSeen.back() != now) {
                statusSeen.push_back(now);
            }
            // Asked after the text is noted, so the status showing when the wait ends is in the
            // list too.
            return done();
        },
        timeoutMs);
}

bool ProgramOnWorld::sawStatus(const QString& prefix) const
{
    return std::any_of(statusSeen.begin(), statusSeen.end(),
                       [&](const QString& text) { return text.startsWith(prefix); });
}

std::vector<ReceivedPacket> ProgramOnWorld::packetsFrom(const std::string& account)
{
    std::vector<ReceivedPacket> packets;
    for (const auto& entry : world.timeline().entriesOf("packet")) {
        // The header takes 40 hex digits: the first 16 become the command, the next 24 are
        // dropped, the rest is payload. A detail of 44 digits gives a payload of 4, one of exactly
        // 40 an empty payload, and shorter ones are skipped, which also keeps substr in range.
        if (entry.account == account && entry.detail.size() >= 40) {
            packets.push_back({entry.ms, entry.detail.substr(0, 16), entry.detail.substr(40)});
        }
    }
    return packets;
}

std::vector<std::string> ProgramOnWorld::details(const std::string& kind, const std::string& account)
{
    std::vector<std::string> found;
    for (const auto& entry : world.timeline().entriesOf(kind)) {
        if (entry.account == account) {
            found.push_back(entry.detail);
        }
    }
    return found;
}

std::size_t ProgramOnWorld::count(const std::string& kind, const std::string& account, const std::string& prefix)
{
    std::size_t n = 0;
    for (const auto& detail : details(kind, account)) {
        // The bool adds 0 or 1; an empty prefix counts every entry of that kind and account.
        n += detail.starts_with(prefix);
    }
    return n;
}

std::vector<QStringList> rowsOf(const QString& file, const QString& sql)
{
    std::vector<QStringList> rows;
    {
        // The inner block destroys the query and the database handle before removeDatabase, which
        // Qt requires for a connection no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-history"));
        db.setDatabaseName(file);
        // Read-only, so a missing file fails to open instead of being created empty.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
        while (query.next()) {
            QStringList row;
            for (int i = 0; i < query.record().count(); ++i) {
                // NULL becomes an empty string and cannot be told from empty text.
                row << query.value(i).toString();
            }
            rows.push_back(row);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e-history"));
    return rows;
}

Account& ProgramOnWorld::account()
{
    Account* first = program.firstAccount();
    if (first == nullptr) {
        ADD_FAILURE() << "no account has signed in";
        throw std::runtime_error("no account has signed in");
    }
    return *first;
}

// Returns null where account() would throw, so wait conditions can call it before anyone has
// signed in.
MainWindow* ProgramOnWorld::window()
{
    Account* first = program.firstAccount();
    AccountWindow* view = first != nullptr ? program.windowOf(*first) : nullptr;
    return view != nullptr ? view->window() : nullptr;
}

QString ProgramOnWorld::historyFile() const
{
    return QDir(workDir.path()).filePath(QStringLiteral("history.sqlite"));
}

void ProgramOnWorld::expectCleanRun(const std::string& account)
{
    // Violations count for the whole world, whichever account caused them; only the refused
    // battles are limited to `account`.
    for (const auto& violation : world.timeline().violations()) {
        ADD_FAILURE() << "violation: " << violation.detail;
    }
    EXPECT_EQ(count("battle", account, "refused"), 0u);
    // Covers boxes closed at any time in the test, so a test that provokes a box, an exit or an
    // opened address cannot end with this check.
    EXPECT_TRUE(messages.empty()) << messages.size()
                                  << " message boxes, first: " << (messages.empty() ? std::string() : messages.front());
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(opened.empty());
}

} // namespace tavrel::e2e
