// The automation jobs of an ordinary account on the built-in world, played through MainWindow's
// widgets on the real clock: travel through the map panel and back, a walk by a click into the
// scene, two solo battle cycles with coin healing and their stop, one hero-temple run and its
// stop, and a pet made the first pet. The world must have received every packet in its place
// and seen no rule broken.

#include "core/gbk.h"
#include "e2e/e2efixture.h"
#include "sandbox/gamedata.h"
#include "ui/mainwindow.h"
#include "ui/picturebox.h"
#include "ui/rollupmenu.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tavrel::e2e {
namespace {

constexpr const char* kAccount = "10001";
constexpr const char* kAccountHex = "00002711";
constexpr int kJobTimeoutMs = 90000;

// Rows of the second region column (jlscd3).
constexpr int kKingdomCastleRow = 3; // 王国城堡: 13 王国城堡 …
constexpr int kPetGardenRow = 7;     // 宠物园: 18 宠物园 …

std::string hex4(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

QString speciesName(int number)
{
    const auto species = sandbox::gamedata::findSpecies(number);
    return species ? QString::fromStdString(species->name) : QString();
}

int occurrences(const QString& text, const QString& part)
{
    return static_cast<int>(text.count(part));
}

class JobsEndToEnd : public ProgramOnWorld {
protected:
    // Opens the map panel with 按钮1, picks the region in jlscd3 and the map in jlscd4, and waits
    // until the world's reply has made it the current map with its monsters listed.
    void travelTo(int regionRow, int mapId)
    {
        const auto map = sandbox::gamedata::findMap(mapId);
        ASSERT_TRUE(map);
        ASSERT_FALSE(control<QGroupBox>("分组框4")->isVisible());
        click(control<QPushButton>("按钮1"));
        ASSERT_TRUE(control<QGroupBox>("分组框4")->isVisible());
        EXPECT_EQ(control<QPushButton>("按钮1")->text(), QStringLiteral("关闭地图"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !control<RollUpMenu>("jlscd3")->entryText(regionRow).isEmpty(); }, 10000));
        EXPECT_EQ(control<RollUpMenu>("jlscd3")->entryText(regionRow), QString::fromStdString(map->region));

        pick(control<RollUpMenu>("jlscd3"), regionRow);
        const QString wanted = QStringLiteral("序号：%1 | 地图：%2").arg(mapId).arg(QString::fromStdString(map->name));
        RollUpMenu* maps = control<RollUpMenu>("jlscd4");
        int entry = -1;
        for (int i = 0; i < maps->count() && entry < 0; ++i) {
            if (maps->entryText(i) == wanted) {
                entry = i;
            }
        }
        ASSERT_GE(entry, 0) << wanted.toStdString();
        pick(maps, entry);
        // Choosing a map closes the panel.
        EXPECT_FALSE(control<QGroupBox>("分组框4")->isVisible());
        EXPECT_EQ(control<QPushButton>("按钮1")->text(), QStringLiteral("打开地图"));

        const std::string id = std::to_string(mapId);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return account().protocol().mapPosition().idText() == id; }, kReplyTimeoutMs));
        EXPECT_EQ(control<QLabel>("标签1")->text(), QString::fromStdString(map->name));
        EXPECT_TRUE(control<QPlainTextEdit>("编辑框4")->toPlainText().startsWith(QStringLiteral("成功移动到地图  ") +
                                                                                 QString::fromStdString(map->name)));
        EXPECT_EQ(count("map", kAccount, "moved " + id), 1u);
        const auto monsters = sandbox::gamedata::monstersOf(mapId);
        ASSERT_FALSE(monsters.empty());
        RollUpMenu* monsterMenu = control<RollUpMenu>("组件_列表_野怪");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return monsterMenu->entryText(0).endsWith(speciesName(monsters[0].species)) &&
                       !monsterMenu->entryText(static_cast<int>(monsters.size()) - 1).isEmpty();
            },
            kReplyTimeoutMs))
            << monsterMenu->entryText(0).toStdString();
    }

    // The world's battle packets of the account (healing, start, steps and actions), in order.
    std::vector<ReceivedPacket> battlePackets()
    {
        std::vector<ReceivedPacket> packets;
        for (auto& packet : packetsFrom(kAccount)) {
            const std::string& c = packet.command;
            if (c == "95270000000B000F" || c == "95270000000B0001" || c == "95270000000B0002" ||
                c == "95270000000B0003" || c == "95270000000B0006") {
                packets.push_back(packet);
            }
        }
        return packets;
    }
};

TEST_F(JobsEndToEnd, TravelWalkBattlesTempleRunAndFirstPet)
{
    ASSERT_NO_FATAL_FAILURE(signInAndEnter(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    const int startMap = sandbox::gamedata::kStartMap;
    ASSERT_EQ(account().protocol().mapPosition().idText(), std::to_string(startMap));
    const auto team = sandbox::gamedata::startingPets(kAccount);

    // Travel through the map panel to 宠物园 and back to the start map.
    ASSERT_NO_FATAL_FAILURE(openPage(0));
    ASSERT_NO_FATAL_FAILURE(travelTo(kPetGardenRow, 18));
    ASSERT_NO_FATAL_FAILURE(travelTo(kKingdomCastleRow, startMap));

    // A click into the scene box walks to twice the click's offset from the box's corner.
    {
        QPlainTextEdit* scene = control<QPlainTextEdit>("编辑框4");
        const QPoint at(57, 33);
        const QPoint offset = scene->viewport()->mapTo(scene, at);
        QTest::mouseClick(scene->viewport(), Qt::LeftButton, {}, at);
        const std::string expected = hex4(startMap) + "0000020001022D" + hex4(offset.x() * 2) + hex4(offset.y() * 2);
        const auto walked = [&] {
            for (const auto& packet : packetsFrom(kAccount)) {
                if (packet.command == "9527000000030005" && packet.payload == expected) {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(QTest::qWaitFor(walked, kReplyTimeoutMs)) << expected;
    }

    // Two solo battle cycles against the first monster of the map, healed with coins.
    const auto monster = sandbox::gamedata::monstersOf(startMap).at(0);
    const std::string monsterHex = hex4(monster.species);
    const auto skill = sandbox::gamedata::findSkill(team[0].skills.at(0));
    ASSERT_TRUE(skill);
    const std::string skillHex = hex4(skill->id);
    ASSERT_NO_FATAL_FAILURE(openPage(4));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_野怪"), 0));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_模式"), 0)); // 单刷
    EXPECT_EQ(control<RollUpMenu>("组件_列表_技能")->entryText(0), QString::fromStdString(skill->name));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_技能"), 0));
    ASSERT_TRUE(control<QGroupBox>("分组框_4")->isVisible());                // an ordinary account chooses its healing
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_列表_回血"), 0)); // 奇林贝回血
    EXPECT_EQ(account().automation().battle().choices().monster.selection(), 0);
    EXPECT_EQ(account().automation().battle().choices().heal.selection(), 0);
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮3")));
    EXPECT_EQ(control<QPushButton>("按钮3")->text(), QStringLiteral("停   止"));
    EXPECT_FALSE(control<QGroupBox>("分组框_1")->isEnabled());
    EXPECT_FALSE(control<QGroupBox>("分组框_4")->isEnabled());

    ASSERT_TRUE(waitNotingStatus([&] { return count("battle", kAccount, "won " + monsterHex) >= 2; }, kJobTimeoutMs))
        << status().toStdString();
    const QString lead = speciesName(team[0].species);
    const QString castle = QString::fromStdString(sandbox::gamedata::findMap(startMap)->name);
    for (const int n : {1, 2}) {
        const QString line = QStringLiteral(" %1 使用 %2 和 %3的%4 战斗 第 %5 次中 | %1 等级：%6 经验：")
                                 .arg(lead, QString::fromStdString(skill->name), castle, speciesName(monster.species))
                                 .arg(n)
                                 .arg(team[0].level);
        EXPECT_TRUE(sawStatus(line)) << line.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮3")));
    // Stopping: the running cycle finishes first.
    EXPECT_EQ(control<QPushButton>("按钮3")->text(), QStringLiteral("开   始"));
    EXPECT_FALSE(control<QPushButton>("按钮3")->isEnabled());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return account().automation().battle().state() == JobState::Idle; }, kJobTimeoutMs));
    EXPECT_EQ(status(), QStringLiteral("已经停止"));
    EXPECT_TRUE(control<QPushButton>("按钮3")->isEnabled());
    EXPECT_TRUE(control<QGroupBox>("分组框_1")->isEnabled());
    EXPECT_TRUE(control<QGroupBox>("分组框_4")->isEnabled());

    // Each cycle: coin healing of slot 1, the battle start, the step, the first attack, then
    // further attacks until the world reported the battle won (on the third attack).
    const std::vector<std::pair<std::string, std::string>> cycle = {
        {"95270000000B000F", "000000060102000000000001"},
        {"95270000000B0001", "010000" + monsterHex + "00000000"},
        {"95270000000B0002", "00000000"},
        {"95270000000B0003", "01010000" + skillHex},
        {"95270000000B0006", "00000000"},
        {"95270000000B0003", "01020000" + skillHex},
        {"95270000000B0006", "00000000"},
        {"95270000000B0003", "01020000" + skillHex},
        {"95270000000B0006", "00000000"},
    };
    const auto packets = battlePackets();
    ASSERT_GE(packets.size(), 2 * cycle.size());
    for (std::size_t i = 0; i < 2 * cycle.size(); ++i) {
        const auto& want = cycle[i % cycle.size()];
        EXPECT_EQ(packets[i].command, want.first) << "battle packet " << i;
        EXPECT_EQ(packets[i].payload, want.second) << "battle packet " << i;
    }
    const std::size_t starts = count("battle", kAccount, "start " + monsterHex);
    EXPECT_GE(starts, 2u);
    EXPECT_EQ(count("battle", kAccount, "won " + monsterHex), starts);
    EXPECT_EQ(count("heal", kAccount, "coins, slot 1"), starts);
    const QString battleLine = QStringLiteral("和 ") + speciesName(monster.species) + QStringLiteral(" 进行战斗 | ") +
                               speciesName(team[0].species);
    EXPECT_EQ(occurrences(runLog(), battleLine), static_cast<int>(starts)) << runLog().toStdString();

    // One hero-temple run: through the arena hall into the temple's first floor.
    ASSERT_NO_FATAL_FAILURE(openPage(5));
    ASSERT_NO_FATAL_FAILURE(pick(control<RollUpMenu>("组件_高速_代刷"), 0)); // 英雄神殿
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮7")));
    EXPECT_EQ(control<QPushButton>("按钮7")->text(), QStringLiteral("停   止"));
    const std::string guardian = hex4(sandbox::gamedata::monstersOf(20101).at(0).species);
    ASSERT_TRUE(waitNotingStatus([&] { return count("battle", kAccount, "start " + guardian) >= 1; }, kJobTimeoutMs))
        << status().toStdString();
    EXPECT_TRUE(sawStatus(QStringLiteral("代刷英雄神殿 1 次中 | 宠物：") + lead + QStringLiteral(" 现在等级：")));
    // A stop while the run waits after its first attack lets the run finish its battle.
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮7")));
    EXPECT_FALSE(control<QPushButton>("按钮7")->isEnabled());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return account().automation().temple().state() == JobState::Idle; }, kJobTimeoutMs));
    EXPECT_EQ(status(), QStringLiteral("已经停止"));
    EXPECT_EQ(control<QPushButton>("按钮7")->text(), QStringLiteral("开   始"));
    EXPECT_TRUE(control<QPushButton>("按钮7")->isEnabled());
    EXPECT_EQ(count("map", kAccount, "moved 72"), 1u);
    EXPECT_EQ(count("map", kAccount, "temple 20101"), 1u);
    EXPECT_EQ(count("battle", kAccount, "start " + guardian), 1u);
    EXPECT_EQ(count("battle", kAccount, "switch to slot 2"), 1u);
    EXPECT_EQ(count("battle", kAccount, "won " + guardian), 1u);
    EXPECT_EQ(account().protocol().mapPosition().idText(), "20101");
    EXPECT_EQ(occurrences(runLog(), QStringLiteral("代刷英雄神殿 | ") + speciesName(team[0].species)), 1);

    // Slot 3 made the first pet: its picture pressed, then 首选.
    ASSERT_NO_FATAL_FAILURE(openPage(2));
    ASSERT_FALSE(control<QPushButton>("按钮5")->isEnabled()); // slot 1 is shown
    ASSERT_NO_FATAL_FAILURE(click(control<PictureBox>("图片框4")));
    EXPECT_EQ(account().owners().pets.selectedSlot(), 3);
    EXPECT_EQ(control<QLabel>("宠物_宠物名称")->text(), speciesName(team[2].species));
    ASSERT_NO_FATAL_FAILURE(click(control<QPushButton>("按钮5")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return control<QLabel>("宠物昵称_1")->text() == speciesName(team[2].species) &&
                   control<QLabel>("宠物昵称_3")->text() == speciesName(team[0].species);
        },
        kReplyTimeoutMs))
        << control<QLabel>("宠物昵称_1")->text().toStdString();
    EXPECT_EQ(count("pet", kAccount, "make first 3"), 1u);
    EXPECT_EQ(account().owners().pets.selectedSlot(), 1);
    EXPECT_FALSE(control<QPushButton>("按钮5")->isEnabled());
    EXPECT_EQ(control<QLabel>("宠物_宠物名称")->text(), speciesName(team[2].species));
    EXPECT_EQ(control<PictureBox>("图片框2")->borderStyle(), kBorderFramed);
    for (PictureBox* other :
         {control<PictureBox>("图片框3"), control<PictureBox>("图片框4"), control<PictureBox>("图片框5"),
          control<PictureBox>("图片框6"), control<PictureBox>("图片框7")}) {
        EXPECT_EQ(other->borderStyle(), kBorderSingle) << other->objectName().toStdString();
    }
    // The world's next pet list after the command has the former slot 3 pet first.
    {
        bool made = false;
        std::string firstSpecies;
        for (const auto& entry : world.timeline().entries()) {
            if (entry.kind == "pet" && entry.account == kAccount && entry.detail == "make first 3") {
                made = true;
            } else if (made && entry.kind == "sent" && entry.account == kAccount &&
                       entry.detail.starts_with("95270000000B0069") && entry.detail.size() >= 108) {
                firstSpecies = entry.detail.substr(104, 4); // payload byte 32: slot 1's species
                break;
            }
        }
        EXPECT_EQ(firstSpecies, hex4(team[2].species));
    }

    expectCleanRun(kAccount);
}

} // namespace
} // namespace tavrel::e2e
