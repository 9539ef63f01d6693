// The web rewards on the built-in world, played through MainWindow's widgets on the real clock:
// the event claim that makes a VIP account heal in place (no healing choice, B.0018 before every
// battle), and one whole cycle of credit farming whose award the world pays and whose totals the
// page shows.

#include "core/gbk.h"
#include "e2e/e2efixture.h"
#include "sandbox/gamedata.h"
#include "ui/mainwindow.h"
#include "ui/rollupmenu.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace tavrel::e2e {
namespace {

constexpr int kJobTimeoutMs = 90000;

using RewardsEndToEnd = ProgramOnWorld;

TEST_F(RewardsEndToEnd, AVipAccountHidesTheHealingChoiceAndHealsInPlace)
{
    const std::string number = "20001";
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromStdString(number), QStringLiteral("vip")));
    // The event claim answers with the gift: the healing choice goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return account().owners().character.isVip(); }, kReplyTimeoutMs));
    EXPECT_TRUE(control<QGroupBox>("分组框_4")->isHidden());
    EXPECT_EQ(count("event", number, "paid"), 1u);
    ASSERT_NO_FATAL_FAILURE(openPage(4));
    EXPECT_FALSE(control<QGroupBox>("分组框_4")->isVisible());
    EXPECT_TRUE(control<QGroupBox>("分组框_1")->isVisible());

    // A battle started without a healing mode.
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_野怪"), 0));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_模式"), 0)); // 单刷
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_技能"), 0));
    EXPECT_EQ(control<RollUpMenu>("组件_列表_回血")->selection(), 2); // blank
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮3")));
    EXPECT_EQ(control<QPushButton>("按钮3")->text(), QStringLiteral("停   止"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("battle", number, "start ") >= 1; }, kJobTimeoutMs))
        << status().toStdString();
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮3")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return account().automation().battle().state() == JobState::Idle; }, kJobTimeoutMs));
    EXPECT_EQ(status(), QStringLiteral("已经停止"));

    // Healing in place before every battle start; never with coins.
    int heals = 0;
    int starts = 0;
    for (const auto& packet : packetsFrom(number)) {
        if (packet.command == "95270000000B0018") {
            EXPECT_EQ(packet.payload, "00000000");
            ++heals;
        } else if (packet.command == "95270000000B0001") {
            ++starts;
            EXPECT_EQ(heals, starts) << "battle start " << starts << " without healing before it";
        }
        EXPECT_NE(packet.command, "95270000000B000F");
    }
    EXPECT_GE(starts, 1);
    EXPECT_EQ(count("heal", number, "in place"), static_cast<std::size_t>(heals));
    EXPECT_EQ(count("battle", number, "won "), static_cast<std::size_t>(starts));

    expectCleanRun(number);
}

TEST_F(RewardsEndToEnd, OneWholeCycleOfStaminaFarmingIsPaidAndSummed)
{
    const std::string number = "10001";
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromStdString(number), QStringLiteral("demo")));
    ASSERT_NO_FATAL_FAILURE(openPage(3));
    ASSERT_EQ(control<RollUpMenu>("组件_列表_学分")->entryText(2), QStringLiteral("刷体能 [夹娃娃机]"));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_学分"), 2));
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮4")));
    EXPECT_EQ(control<QPushButton>("按钮4")->text(), QStringLiteral("停   止"));

    // To the claw machine's map, then the cycle start with the game's id.
    ASSERT_TRUE(QTest::qWaitFor([&] { return account().protocol().mapPosition().idText() == "16"; }, kReplyTimeoutMs));
    EXPECT_EQ(count("map", number, "moved 16"), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("farm", number, "start 2017") >= 1; }, kReplyTimeoutMs));
    EXPECT_EQ(control<QProgressBar>("进度条1")->maximum(), 38);

    // After 38 seconds the award is claimed, paid and summed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("claim", number, "2017 ") >= 1; }, kJobTimeoutMs));
    EXPECT_EQ(count("claim", number, "2017 paid"), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("farm", number, "end") >= 1; }, kReplyTimeoutMs));
    EXPECT_EQ(status(), QStringLiteral("游戏结束：成功获得奖励 获得奇林贝[ 30 ]  获得学分[ 5 ] "));
    EXPECT_EQ(control<QProgressBar>("进度条1")->value(), 38);
    EXPECT_EQ(control<QLabel>("累计_奇林贝")->text(), QStringLiteral("30"));
    EXPECT_EQ(control<QLabel>("累计_学分")->text(), QStringLiteral("5"));
    EXPECT_EQ(control<QLabel>("累计_体能")->text(), QStringLiteral("2"));
    EXPECT_EQ(control<QLabel>("累计_智慧")->text(), QStringLiteral("0"));
    EXPECT_EQ(control<QLabel>("累计_魅力")->text(), QStringLiteral("0"));

    // Stopped in the next cycle, which claims nothing.
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮4")));
    EXPECT_EQ(control<QPushButton>("按钮4")->text(), QStringLiteral("开   始"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("已经停止刷学分"); }, kReplyTimeoutMs))
        << status().toStdString();
    EXPECT_EQ(count("claim", number, ""), 1u);
    EXPECT_EQ(control<QLabel>("累计_体能")->text(), QStringLiteral("2"));

    // The packets of the cycle: start with 07E1, end with its fixed body.
    std::size_t cycleStarts = 0;
    std::size_t cycleEnds = 0;
    for (const auto& packet : packetsFrom(number)) {
        if (packet.command == "9527000000030025") {
            EXPECT_EQ(packet.payload, "000007E1");
            ++cycleStarts;
        } else if (packet.command == "952700000003008D") {
            EXPECT_EQ(packet.payload, "0801");
            ++cycleEnds;
        }
    }
    EXPECT_GE(cycleStarts, 1u);
    EXPECT_LE(cycleStarts, 2u);
    EXPECT_EQ(cycleEnds, 1u);
    // An ordinary account's event claim is refused: it keeps its healing choice.
    EXPECT_EQ(count("event", number, "refused: not vip"), 1u);
    EXPECT_FALSE(control<QGroupBox>("分组框_4")->isHidden());
    EXPECT_FALSE(account().owners().character.isVip());

    expectCleanRun(number);
}

} // namespace
} // namespace tavrel::e2e
