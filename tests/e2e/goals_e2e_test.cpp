// A stop rule on the built-in world, set on the goals page and played through MainWindow's widgets
// on the real clock: battles with "stop after 3" stop after their third cycle as a stop click
// would, the run log names the rule, the player is notified, and the estimate has measured the
// lead pet's experience from the pet lists after the battles.

#include "core/gbk.h"
#include "e2e/e2efixture.h"
#include "sandbox/gamedata.h"
#include "ui/goalspage.h"
#include "ui/mainwindow.h"
#include "ui/rollupmenu.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace tavrel::e2e {
namespace {

constexpr const char* kAccount = "10001";
constexpr int kJobTimeoutMs = 120000;

class GoalsEndToEnd : public ProgramOnWorld {
protected:
    // A picture of a page for the user guide, next to the test program (screenshots/game-page*.png).
    void shoot(int index)
    {
        openPage(index);
        // No caret in the picture.
        if (QWidget* focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        QTest::qWait(200);
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/game-page%1.png").arg(index);
        EXPECT_TRUE(window()->grab().save(path)) << path.toStdString();
    }
};

TEST_F(GoalsEndToEnd, BattlesStopAfterTheirThirdCycleAndThePlayerHearsOfIt)
{
    QStringList trayMessages;
    QObject::connect(&program.app().tray(), &TrayIcon::messageShown, &program.app(),
                     [&](const QString&, const QString& text) { trayMessages << text; });

    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    std::vector<std::pair<QString, QString>> alerts;
    QObject::connect(&account().alerts(), &PlayerAlerts::raised, &program.app(),
                     [&](const std::string& title, const std::string& text) {
                         alerts.emplace_back(toQString(title), toQString(text));
                     });

    // The rule, typed and applied on page 9.
    ASSERT_NO_FATAL_FAILURE(openPage(9));
    GoalsPage* goals = control<GoalsPage>("goalsPage");
    // A level the lead pet (41) will not reach in three battles, for the estimate.
    ASSERT_NO_FATAL_FAILURE(click(goals->levelBox));
    goals->levelEdit->setFocus();
    QTest::keyClicks(goals->levelEdit, QStringLiteral("45"));
    ASSERT_NO_FATAL_FAILURE(click(goals->countBox));
    goals->countEdit->setFocus();
    QTest::keyClicks(goals->countEdit, QStringLiteral("3"));
    ASSERT_NO_FATAL_FAILURE(click(goals->applyButton));
    EXPECT_EQ(goals->refusalLabel->text(), QString());
    EXPECT_EQ(goals->rulesStateLabel->text(), QStringLiteral("开始任务后生效：宠物 45 级，3 次"));
    // Kept for the next start of the program.
    QSettings saved(workDir.filePath(QStringLiteral("tavrel.ini")), QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("goals-10001/count")).toInt(), 3);
    EXPECT_TRUE(saved.value(QStringLiteral("goals-10001/countOn")).toBool());

    // Solo battles against the first monster of the map, healed with coins.
    ASSERT_NO_FATAL_FAILURE(startSoloBattles());
    EXPECT_EQ(control<QPushButton>("按钮3")->text(), QStringLiteral("停   止"));
    EXPECT_EQ(goals->rulesStateLabel->text(), QStringLiteral("正在生效：宠物 45 级，3 次"));

    // After two battles the estimate is there, updated after each battle.
    ASSERT_TRUE(waitNotingStatus(
        [&] { return goals->etaJob->text() == QStringLiteral("自定义单刷 运行中，已完成 2 次"); }, kJobTimeoutMs))
        << goals->etaJob->text().toStdString();
    EXPECT_TRUE(goals->etaArrival->text().startsWith(QStringLiteral("预计 ")))
        << goals->etaArrival->text().toStdString();
    EXPECT_TRUE(goals->etaArrival->text().endsWith(QStringLiteral(" 到达")));
    EXPECT_TRUE(goals->etaBattlesLeft->text().endsWith(QStringLiteral(" 场")))
        << goals->etaBattlesLeft->text().toStdString();
    ASSERT_NO_FATAL_FAILURE(shoot(9));

    ASSERT_TRUE(
        waitNotingStatus([&] { return account().automation().battle().state() == JobState::Idle; }, kJobTimeoutMs))
        << status().toStdString();
    EXPECT_EQ(status(), QStringLiteral("已经停止"));
    EXPECT_EQ(control<QPushButton>("按钮3")->text(), QStringLiteral("开   始"));
    EXPECT_TRUE(control<QPushButton>("按钮3")->isEnabled());
    EXPECT_EQ(account().automation().battle().battleCount(), 3);
    const std::string monster = [] {
        char text[8];
        std::snprintf(text, sizeof text, "%04X",
                      sandbox::gamedata::monstersOf(sandbox::gamedata::kStartMap).at(0).species);
        return std::string(text);
    }();
    EXPECT_EQ(count("battle", kAccount, "start " + monster), 3u);

    // The rule's line follows the third battle's line, and the player was told.
    const QString log = runLog();
    const qsizetype ruleLine = log.indexOf(QStringLiteral("定时停止：已完成 3 次战斗"));
    ASSERT_GE(ruleLine, 0) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("定时停止")), 1);
    EXPECT_GT(ruleLine, log.lastIndexOf(QStringLiteral(" 进行战斗 | ")));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("任务已按设定停止"));
    EXPECT_EQ(alerts[0].second, QStringLiteral("定时停止：已完成 3 次战斗"));
    if (program.app().tray().available() && !window()->isActiveWindow()) {
        EXPECT_EQ(trayMessages, QStringList{alerts[0].second});
    }

    // The estimate measured the lead pet from the pet lists after the battles.
    EXPECT_EQ(goals->etaJob->text(), QStringLiteral("自定义单刷 已停止，共完成 3 次"));
    EXPECT_NE(goals->etaPerBattle->text(), QStringLiteral("—"));
    EXPECT_NE(goals->etaPerHour->text(), QStringLiteral("—"));
    EXPECT_TRUE(goals->etaLead->text().startsWith(QString::fromStdString(
        sandbox::gamedata::findSpecies(sandbox::gamedata::startingPets(kAccount)[0].species)->name)))
        << goals->etaLead->text().toStdString();
    ASSERT_NO_FATAL_FAILURE(shoot(10));
    ASSERT_NO_FATAL_FAILURE(shoot(11));
    expectCleanRun(kAccount);
}

} // namespace
} // namespace tavrel::e2e
