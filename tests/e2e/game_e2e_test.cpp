// The whole program on the built-in world, as the player sees it: sign-in in the browser of the
// sign-in process (which ends once MainWindow is there; this process never loads the web
// engine), the zone connection and the welcome, the current map, the character page with its layered avatar,
// the pet page with six pets, the wild monsters of the map, the players of the scene, chat both
// ways and the keep-alive every ten seconds, on the real clock. The world must have seen no rule
// broken. Pictures of the pages it filled go to the build tree (screenshots/game-page*.png).

#include "core/gbk.h"
#include "e2e/e2efixture.h"
#include "protocol/codec.h"
#include "sandbox/gamedata.h"
#include "sandbox/world.h"
#include "ui/animationbox.h"
#include "ui/mainwindow.h"
#include "ui/picturebox.h"
#include "ui/rollupmenu.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAccount = "10001";
constexpr const char* kKeepAliveHex = "9527000000030033";

QString shotDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Entries of a roll-up menu that are not blank.
std::vector<QString> filledEntries(const RollUpMenu* menu)
{
    std::vector<QString> entries;
    for (int i = 0; i < menu->count(); ++i) {
        if (!menu->entryText(i).isEmpty()) {
            entries.push_back(menu->entryText(i));
        }
    }
    return entries;
}

bool contains(const QString& text, const char* utf8)
{
    return text.contains(QString::fromUtf8(utf8));
}

class GameEndToEnd : public e2e::ProgramOnWorld {
protected:
    GameEndToEnd() : ProgramOnWorld(zoneOptions()) {}

    static sandbox::ZoneOptions zoneOptions()
    {
        sandbox::ZoneOptions options;
        options.chatterIntervalMs = 1500; // the simulated players speak up within the test's time
        options.gatewayDelivery = true;
        return options;
    }

    void savePage(int index)
    {
        openPage(index);
        // No caret in the picture.
        if (QWidget* focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        QTest::qWait(200);
        const QString path = shotDir() + QStringLiteral("/game-page%1.png").arg(index);
        EXPECT_TRUE(window()->grab().save(path)) << path.toStdString();
    }

    QString sceneText() { return control<QPlainTextEdit>("编辑框4")->toPlainText(); }

    std::vector<double> keepAliveTimes()
    {
        std::vector<double> times;
        for (const auto& entry : world.timeline().entriesOf("packet")) {
            if (entry.account == kAccount && entry.detail.starts_with(kKeepAliveHex)) {
                times.push_back(entry.ms);
            }
        }
        return times;
    }
};

TEST_F(GameEndToEnd, SignInConnectAndPlayOnTheBuiltInWorld)
{
    ASSERT_TRUE(world.running());
    ASSERT_NO_FATAL_FAILURE(signIn(QString::fromUtf8(kAccount), QStringLiteral("demo")));
    const qint64 signInProcess = program.loginWindow().processId();
    ASSERT_GT(signInProcess, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window() && window()->isVisible(); }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.app().loginWindow() == nullptr; }, 5000));
    // The browser lived only while signing in, and only in the sign-in process.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(signInProcess)); }, 10000));
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("WebEngine"));

    // Welcome: the current map is the start map, by its name from the map table.
    const auto startMap = sandbox::gamedata::findMap(sandbox::gamedata::kStartMap);
    ASSERT_TRUE(startMap);
    const MapPosition& position = account().protocol().mapPosition();
    ASSERT_TRUE(QTest::qWaitFor([&] { return position.isKnown(); }, 30000));
    EXPECT_EQ(position.name(), gbk(startMap->name.c_str()));
    EXPECT_EQ(control<QLabel>("标签1")->text(), QString::fromStdString(startMap->name));
    EXPECT_EQ(position.idText(), std::to_string(sandbox::gamedata::kStartMap));

    // 人物信息: every field and the nine avatar layers.
    openPage(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control<AnimationBox>("组件_动画框")->objectCount() == 9; }, 30000));
    EXPECT_EQ(control<QLabel>("标签_人物_名称")->text(), QStringLiteral("小林"));
    EXPECT_EQ(control<QLineEdit>("标签_人物_姓名")->text(), QStringLiteral("小林"));
    EXPECT_EQ(control<QLabel>("标签_人物_号码")->text(), QString::fromUtf8(kAccount));
    for (QLabel* label :
         {control<QLabel>("标签_人物_等级"), control<QLabel>("标签_人物_学分"), control<QLabel>("标签_人物_体能"),
          control<QLabel>("标签_人物_智慧"), control<QLabel>("标签_人物_魅力"), control<QLabel>("标签_人物_奇林贝")}) {
        EXPECT_FALSE(label->text().isEmpty()) << label->objectName().toStdString();
    }
    EXPECT_TRUE(control<QLabel>("标签_人物_学分")->text().contains('/'));
    for (int i = 0; i < 9; ++i) {
        EXPECT_FALSE(control<AnimationBox>("组件_动画框")->object(i).isNull()) << "layer " << i;
    }

    // 宠物信息: six pets with their pictures, names, levels, experience and skills.
    openPage(2);
    const auto team = sandbox::gamedata::startingPets(kAccount);
    ASSERT_EQ(team.size(), 6u);
    // The strip, slot 1 first.
    const std::array<PictureBox*, 6> pictures = {control<PictureBox>("图片框2"), control<PictureBox>("图片框3"),
                                                 control<PictureBox>("图片框4"), control<PictureBox>("图片框5"),
                                                 control<PictureBox>("图片框6"), control<PictureBox>("图片框7")};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(pictures.begin(), pictures.end(),
                               [](PictureBox* box) { return !box->image().isNull(); });
        },
        30000));
    const std::array<QLabel*, 6> names = {control<QLabel>("宠物昵称_1"), control<QLabel>("宠物昵称_2"),
                                          control<QLabel>("宠物昵称_3"), control<QLabel>("宠物昵称_4"),
                                          control<QLabel>("宠物昵称_5"), control<QLabel>("宠物昵称_6")};
    const std::array<QLabel*, 6> levels = {control<QLabel>("宠物等级_1"), control<QLabel>("宠物等级_2"),
                                           control<QLabel>("宠物等级_3"), control<QLabel>("宠物等级_4"),
                                           control<QLabel>("宠物等级_5"), control<QLabel>("宠物等级_6")};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto species = sandbox::gamedata::findSpecies(team[i].species);
        ASSERT_TRUE(species);
        EXPECT_EQ(names[i]->text(), QString::fromStdString(species->name)) << "slot " << i + 1;
        EXPECT_TRUE(levels[i]->text().startsWith(QString::number(team[i].level) + '|')) << "slot " << i + 1;
    }
    EXPECT_FALSE(control<PictureBox>("图片框")->image().isNull());
    EXPECT_EQ(control<QLabel>("宠物_宠物名称")->text(), names[0]->text());
    EXPECT_EQ(control<QLabel>("宠物_等级")->text(), QString::number(team[0].level));
    EXPECT_TRUE(control<QLabel>("宠物_经验")->text().contains('/'));
    const auto firstSkill = sandbox::gamedata::findSkill(team[0].skills.at(0));
    ASSERT_TRUE(firstSkill);
    EXPECT_EQ(control<QLabel>("宠物_技能_名称1")->text(), QString::fromStdString(firstSkill->name));
    EXPECT_FALSE(control<QLabel>("宠物_技能_PP1")->text().isEmpty());
    EXPECT_EQ(pictures[0]->borderStyle(), kBorderFramed);

    // 单刷: the monsters of the start map.
    const auto monsters = sandbox::gamedata::monstersOf(sandbox::gamedata::kStartMap);
    const auto listed = filledEntries(control<RollUpMenu>("组件_列表_野怪"));
    ASSERT_EQ(listed.size(), monsters.size());
    for (std::size_t i = 0; i < monsters.size(); ++i) {
        const auto species = sandbox::gamedata::findSpecies(monsters[i].species);
        ASSERT_TRUE(species);
        EXPECT_TRUE(listed[i].endsWith(QString::fromStdString(species->name))) << "monster " << i;
    }

    // The scene: the players there are listed in 编辑框4.
    openPage(0);
    EXPECT_FALSE(account().protocol().scene().players().empty());
    EXPECT_TRUE(contains(sceneText(), " |进入地图")) << sceneText().toStdString();

    // Chat: a line typed into 编辑框1 and sent with Enter reaches the world ...
    // (Chinese text comes from the input method as a committed string.)
    control<QLineEdit>("编辑框1")->setFocus();
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("大家好"));
    QApplication::sendEvent(control<QLineEdit>("编辑框1"), &typed);
    EXPECT_EQ(control<QLineEdit>("编辑框1")->text(), QStringLiteral("大家好"));
    QTest::keyClick(control<QLineEdit>("编辑框1"), Qt::Key_Return);
    EXPECT_TRUE(control<QLineEdit>("编辑框1")->text().isEmpty());
    EXPECT_TRUE(contains(sceneText(), "我说：大家好"));
    const std::string saidHex = codec::bytesToHex(gbk("大家好"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto chats = world.timeline().entriesOf("chat");
            return std::any_of(chats.begin(), chats.end(),
                               [&](const auto& entry) { return entry.account == kAccount && entry.detail == saidHex; });
        },
        10000));
    // ... and a simulated player's line comes back.
    const auto simulatedLine = [&] {
        for (const QString& line : sceneText().split('\n')) {
            if (contains(line, " |说：") && !line.startsWith(QStringLiteral("账号：") + QString::fromUtf8(kAccount))) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(simulatedLine, 30000)) << sceneText().toStdString();

    // Pictures of the first three pages with the world's data.
    for (const int page : {0, 1, 2, 4}) {
        savePage(page);
    }
    openPage(0);

    // The keep-alive: one right after the welcome and one every ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keepAliveTimes().size() >= 3; }, 40000));
    const auto times = keepAliveTimes();
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double gap = times[i] - times[i - 1];
        EXPECT_GE(gap, 9990.0) << "keep-alive " << i;
        EXPECT_LE(gap, 10600.0) << "keep-alive " << i;
    }

    for (const auto& violation : world.timeline().violations()) {
        ADD_FAILURE() << "violation: " << violation.detail;
    }
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(messages.empty()) << messages.size() << " message boxes";
    EXPECT_TRUE(opened.empty());

    // Closing the main window ends the program, at once and once.
    window()->close();
    EXPECT_EQ(ended, 1);
}

} // namespace
} // namespace tavrel
