// Every control of both windows against its designed row: kind, parent, rectangle, initial
// content, visibility, enabled state and font.
#include "core/goalsview.h"
#include "core/navigation.h"
#include "support/control.h"
#include "support/pageowners.h"
#include "ui/animationbox.h"
#include "ui/picturebox.h"
#include "ui/rollupmenu.h"
#include "ui/statusbar.h"
#include "ui/tabcontrol.h"
#include "ui/transparentlabel.h"
#include "ui/windowsizes.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>

#include <QWebEngineView>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// Holds the designed controls of both windows as tables and compares the built windows with them.
// checkRows takes a window and its table, finds each row's widget by object name, and uses isKind,
// describe and checkFont to compare the live widget with the row's terms. The Controls fixture
// supplies the windows, and the main window's test binds the page owners before it reads the
// table. The other tests cover what a row can't express: frames and scroll bars, a position
// relative to neighbours, and the state before and after layoutStep. Trailing fields left out of a
// row mean shown, enabled and font unchecked.
struct Row {
    // Must belong to exactly one widget of its window, but the two windows may share names: 分组框1
    // is in both tables.
    const char* name;
    // Chooses the class test in isKind; describe ignores it and goes by the widget itself.
    const char* kind;
    const char* parent; // "window", "page N" or a control name
    // Relative to the parent, so offsets add up along the chain. In the login window 分组框4 at (-1,
    // -1) lies in 分组框3 at (1, 0), which lies in 分组框1 at (0, -6): that is (0, -7) in the window. An
    // empty {} skips the check, as for openLogFolderButton, which a layout places.
    QRect rect;
    QString content; // see describe()
    // The control's own hidden flag, not whether it can be seen: 分组框4 on page 0 is false while the
    // menus inside it stay true.
    bool visible = true;
    // Unlike visible, this takes in the ancestors: Qt reports the child of a disabled widget as
    // disabled too.
    bool enabled = true;
    const char* font = nullptr; // "宋体 16", "宋体 16 bold" or "64" (default face)
};

// Content of a menu with count empty entries, in describe's format. Joining n entries leaves n - 1
// bars, so blanks(5, 4) gives ||||@4: five entries, the last one selected.
QString blanks(int count, int selection)
{
    return QStringList(count, QString()).join('|') + '@' + QString::number(selection);
}

const QString kNotYet = QStringLiteral("尽情期待……");
// The three spaces are part of the caption and are compared like any other character. The buttons
// on pages 3, 4 and 5 share it.
const QString kStart = QStringLiteral("开   始");

// The 4.3 in the version row is also written out in both window title checks below, so a new
// version number has to be changed in all three places.
const std::vector<Row> kLoginRows = {
    {"分组框1", "group box", "window", {0, -6, 799, 382}, ""},
    {"分组框3", "group box", "分组框1", {1, 0, 792, 158}, ""},
    {"分组框4", "group box", "分组框3", {-1, -1, 264, 159}, ""},
    {"标签1", "label", "分组框4", {3, 7, 85, 24}, "版本", true, true, "宋体 16"},
    {"标签_版本1", "label", "分组框4", {80, 55, 112, 24}, "当前版本：4.3"},
    {"标签_版本2", "label", "分组框4", {80, 80, 112, 24}, ""},
    {"分组框2", "group box", "分组框1", {0, 158, 793, 223}, ""},
    {"互联网浏览器1", "web browser", "分组框2", {-16, -8, 829, 376}, ""},
};

// Rows are looked up by name, so their order has no effect on the check. Pages count from 0, in
// the order of the titles in the tab control's row. The kind has to be that of the real widget
// whatever its name suggests: 标签_人物_姓名 is an edit box. The table describes the window after
// layoutStep, which is why 分组框4 is hidden and at (6, -3) and not where the constructor put it.
const std::vector<Row> kMainRows = {
    // Frame
    {"jlscd1",
     "roll-up menu",
     "window",
     {-6, 0, 88, 358},
     "首页|人物信息|宠物信息|刷学分奇林贝|自定义单刷|高速代刷|竞技场神殿|一键操作|每周任务|定时|设置|运行纪录@0"},
    {"标签3", "label", "window", {82, 0, 8, 357}, ""},
    {"分组框1", "group box", "window", {86, -6, 794, 382}, ""},
    {"高级选择夹1",
     "tab control",
     "分组框1",
     {-3, 3, 803, 371},
     "首页|人物信息|宠物信息|刷学分|单刷|代刷|竞技场|一键|每周|定时|设置|日志@0",
     true,
     true,
     "宋体 12"},
    {"标签4", "label", "window", {82, 342, 800, 16}, ""},
    {"状态条1", "status bar", "window", {0, 355, 879, 20}, "Tavrel：||"},
    // Page 0
    {"分组框7", "group box", "page 0", {5, -5, 544, 352}, ""},
    {"编辑框4", "edit box", "分组框7", {36, 20, 480, 278}, ""},
    {"分组框19", "group box", "分组框7", {24, 302, 516, 48}, ""},
    {"编辑框1", "edit box", "分组框19", {11, 15, 456, 24}, ""},
    {"按钮2", "button", "分组框19", {472, 15, 24, 24}, "ok"},
    {"分组框4", "group box", "page 0", {6, -3, 544, 352}, "", false},
    {"jlscd2", "roll-up menu", "分组框4", {1, 6, 91, 300}, blanks(16, 15)},
    {"jlscd3", "roll-up menu", "分组框4", {92, 6, 91, 300}, blanks(16, 15)},
    {"jlscd4", "roll-up menu", "分组框4", {232, 6, 239, 300}, blanks(16, 15)},
    {"标签6", "label", "分组框4", {31, 310, 112, 32}, "世界地图"},
    {"标签7", "label", "分组框4", {296, 310, 112, 32}, "区域地图"},
    {"分组框2", "group box", "page 0", {552, 298, 61, 48}, "服务器"},
    {"标签5", "label", "分组框2", {9, 19, 44, 24}, "2238"},
    {"分组框3", "group box", "page 0", {553, 9, 236, 48}, "当前地图"},
    {"标签1", "label", "分组框3", {8, 16, 208, 24}, "正在进入到游戏..."},
    {"按钮1", "button", "page 0", {717, 308, 70, 28}, "打开地图"},
    // Page 1
    {"分组框8", "group box", "page 1", {5, -5, 792, 352}, ""},
    {"组件_动画框", "animation box", "分组框8", {24, 64, 260, 270}, "0 objects"},
    {"标签_人物_名称", "label", "分组框8", {288, 16, 488, 96}, "", true, true, "64"},
    {"分组框11", "group box", "分组框8", {336, 128, 192, 48}, "姓名"},
    {"分组框12", "group box", "分组框8", {336, 184, 192, 48}, "号码"},
    {"分组框14", "group box", "分组框8", {336, 232, 192, 48}, "等级"},
    {"分组框13", "group box", "分组框8", {336, 280, 192, 48}, "学分"},
    {"分组框15", "group box", "分组框8", {536, 128, 192, 48}, "体能"},
    {"分组框16", "group box", "分组框8", {536, 184, 192, 48}, "智慧"},
    {"分组框17", "group box", "分组框8", {536, 232, 192, 48}, "魅力"},
    {"分组框18", "group box", "分组框8", {536, 280, 192, 48}, "奇林贝"},
    {"标签_人物_姓名", "edit box", "分组框11", {8, 16, 176, 24}, ""},
    {"标签_人物_号码", "label", "分组框12", {8, 16, 168, 24}, ""},
    {"标签_人物_等级", "label", "分组框14", {8, 16, 168, 24}, ""},
    {"标签_人物_学分", "label", "分组框13", {8, 16, 168, 24}, ""},
    {"标签_人物_体能", "label", "分组框15", {16, 16, 168, 24}, ""},
    {"标签_人物_智慧", "label", "分组框16", {8, 16, 168, 24}, ""},
    {"标签_人物_魅力", "label", "分组框17", {8, 16, 168, 24}, ""},
    {"标签_人物_奇林贝", "label", "分组框18", {8, 16, 168, 24}, ""},
    // Page 2
    {"分组框21", "group box", "page 2", {-8, 0, 794, 339}, ""},
    {"图片框", "picture box", "分组框21", {32, 16, 160, 160}, "no picture"},
    {"按钮5", "button", "分组框21", {32, 177, 48, 24}, "首选", true, false},
    {"按钮6", "button", "分组框21", {79, 177, 48, 24}, "入库"},
    {"分组框28", "group box", "分组框21", {200, 28, 184, 40}, "宠物"},
    {"宠物_宠物名称", "label", "分组框28", {16, 19, 152, 16}, ""},
    {"分组框27", "group box", "分组框21", {384, 28, 96, 40}, "性别"},
    {"宠物_宠物性别", "label", "分组框27", {20, 18, 56, 16}, ""},
    {"分组框31", "group box", "分组框21", {200, 72, 136, 40}, "序号"},
    {"宠物_序号", "label", "分组框31", {36, 16, 64, 16}, ""},
    {"分组框30", "group box", "分组框21", {344, 72, 136, 40}, "等级"},
    {"宠物_等级", "label", "分组框30", {40, 16, 56, 16}, ""},
    {"分组框29", "group box", "分组框21", {200, 116, 280, 60}, "Exp"},
    {"宠物_经验", "label", "分组框29", {64, 28, 152, 16}, ""},
    {"分组框26", "group box", "分组框21", {480, 28, 304, 148}, "宠物技能"},
    {"分组框25", "group box", "分组框26", {10, 22, 132, 50}, ""},
    {"分组框24", "group box", "分组框26", {160, 22, 132, 50}, ""},
    {"分组框23", "group box", "分组框26", {10, 80, 132, 50}, ""},
    {"分组框22", "group box", "分组框26", {160, 80, 132, 50}, ""},
    {"宠物_技能_名称1", "label", "分组框25", {4, 12, 120, 16}, ""},
    {"宠物_技能_PP1", "label", "分组框25", {4, 29, 120, 16}, ""},
    {"宠物_技能_名称2", "label", "分组框24", {4, 12, 120, 16}, ""},
    {"宠物_技能_PP2", "label", "分组框24", {4, 29, 120, 16}, ""},
    {"宠物_技能_名称3", "label", "分组框23", {4, 12, 120, 16}, ""},
    {"宠物_技能_PP3", "label", "分组框23", {4, 29, 120, 16}, ""},
    {"宠物_技能_名称4", "label", "分组框22", {4, 12, 120, 16}, ""},
    {"宠物_技能_PP4", "label", "分组框22", {4, 29, 120, 16}, ""},
    {"图片框2", "picture box", "分组框21", {32, 200, 88, 88}, "no picture, border 5"},
    {"图片框3", "picture box", "分组框21", {162, 200, 88, 88}, "no picture, border 5"},
    {"图片框4", "picture box", "分组框21", {296, 200, 88, 88}, "no picture, border 5"},
    {"图片框5", "picture box", "分组框21", {426, 200, 88, 88}, "no picture, border 5"},
    {"图片框6", "picture box", "分组框21", {560, 200, 88, 88}, "no picture, border 5"},
    {"图片框7", "picture box", "分组框21", {696, 200, 88, 88}, "no picture, border 5"},
    {"宠物昵称_1", "label", "分组框21", {32, 287, 88, 16}, ""},
    {"宠物昵称_2", "label", "分组框21", {162, 287, 88, 16}, ""},
    {"宠物昵称_3", "label", "分组框21", {296, 287, 88, 16}, ""},
    {"宠物昵称_4", "label", "分组框21", {426, 287, 88, 16}, ""},
    {"宠物昵称_5", "label", "分组框21", {560, 287, 88, 16}, ""},
    {"宠物昵称_6", "label", "分组框21", {696, 287, 88, 16}, ""},
    {"宠物等级_1", "label", "分组框21", {32, 302, 88, 16}, ""},
    {"宠物等级_2", "label", "分组框21", {162, 302, 88, 16}, ""},
    {"宠物等级_3", "label", "分组框21", {296, 302, 88, 16}, ""},
    {"宠物等级_4", "label", "分组框21", {426, 302, 88, 16}, ""},
    {"宠物等级_5", "label", "分组框21", {560, 302, 88, 16}, ""},
    {"宠物等级_6", "label", "分组框21", {696, 302, 88, 16}, ""},
    // Page 3
    {"分组框9", "group box", "page 3", {25, 19, 304, 136}, "推荐刷学分"},
    {"组件_列表_学分",
     "roll-up menu",
     "分组框9",
     {56, 23, 192, 89},
     "刷智慧 [宠物道具店]|刷魅力 [皇家舞会]|刷体能 [夹娃娃机]|@3"},
    {"分组框36", "group box", "page 3", {336, 19, 208, 136}, "累计奖励"},
    {"标签9", "label", "分组框36", {11, 32, 61, 16}, "奇林贝：", true, true, "宋体 14"},
    {"累计_奇林贝", "label", "分组框36", {72, 34, 112, 18}, "", true, true, "宋体 16 bold"},
    {"标签8", "label", "分组框36", {27, 54, 45, 16}, "学分：", true, true, "宋体 14"},
    {"累计_学分", "label", "分组框36", {72, 53, 112, 18}, "", true, true, "宋体 16 bold"},
    {"标签32", "label", "分组框36", {19, 71, 53, 16}, "体能：", true, true, "宋体 14"},
    {"累计_体能", "label", "分组框36", {72, 72, 112, 18}, "", true, true, "宋体 16 bold"},
    {"标签33", "label", "分组框36", {19, 90, 53, 16}, "智慧：", true, true, "宋体 14"},
    {"累计_智慧", "label", "分组框36", {72, 91, 112, 18}, "", true, true, "宋体 16 bold"},
    {"标签34", "label", "分组框36", {27, 109, 45, 16}, "魅力：", true, true, "宋体 14"},
    {"累计_魅力", "label", "分组框36", {72, 110, 112, 18}, "", true, true, "宋体 16 bold"},
    {"按钮4", "button", "page 3", {313, 283, 176, 32}, kStart},
    {"进度条1", "progress bar", "page 3", {6, 336, 791, 11}, "0/100"},
    // Page 4
    {"分组框_1", "group box", "page 4", {16, 8, 237, 147}, "选择战斗野怪"},
    {"组件_列表_野怪", "roll-up menu", "分组框_1", {21, 21, 192, 119}, blanks(5, 4)},
    {"分组框_2", "group box", "page 4", {256, 8, 181, 147}, "选择战斗模式"},
    {"组件_列表_模式", "roll-up menu", "分组框_2", {43, 83, 95, 59}, "单刷|代刷|@2"},
    {"分组框_4", "group box", "page 4", {440, 8, 133, 147}, "选择回血模式"},
    {"组件_列表_回血", "roll-up menu", "分组框_4", {19, 83, 95, 59}, "奇林贝回血|宠物医院回血|@2"},
    {"分组框_3", "group box", "page 4", {576, 8, 213, 147}, "选择战斗宠物技能"},
    {"组件_列表_技能", "roll-up menu", "分组框_3", {21, 22, 176, 119}, blanks(5, 4)},
    {"按钮3", "button", "page 4", {313, 283, 176, 32}, kStart},
    // Page 5
    {"分组框_5", "group box", "page 5", {192, 16, 181, 107}, "选择代刷对象"},
    {"组件_高速_代刷", "roll-up menu", "分组框_5", {43, 35, 95, 59}, "英雄神殿|万神殿|@2"},
    {"透明标签1",
     "transparent label",
     "page 5",
     {432, 32, 296, 72},
     "警告：必须过万神殿，没过的话就刷英雄神殿\n第一只宠物必须大于40级\n第二只宠物必须大于90级\n带刷方式：\n"
     "背包一放升级宠物\n背包二宠物必须带有[火焰喷发][烈焰冲锋]技能"},
    {"按钮7", "button", "page 5", {313, 283, 176, 32}, kStart},
    // Pages 6 to 8
    {"标签11", "label", "page 6", {24, 16, 88, 24}, kNotYet},
    // Page 9: the goals page, every rule off in a fresh work directory
    {"rulesGroup", "group box", "goalsPage", {16, 8, 372, 206}, "停止条件（先到先停）"},
    {"levelBox", "check box", "rulesGroup", {14, 26, 124, 24}, "首位宠物达到 [ ]"},
    {"countBox", "check box", "rulesGroup", {14, 56, 124, 24}, "本次运行满 [ ]"},
    {"elapsedBox", "check box", "rulesGroup", {14, 86, 124, 24}, "运行时间满 [ ]"},
    {"clockBox", "check box", "rulesGroup", {14, 116, 124, 24}, "时钟到达 [ ]"},
    {"endProgramBox", "check box", "rulesGroup", {14, 146, 300, 24}, "停止后结束程序 [ ]"},
    {"etaGroup", "group box", "goalsPage", {400, 8, 389, 252}, "预计"},
    {"applyButton", "button", "goalsPage", {313, 283, 176, 32}, "应   用"},
    // Page 10: a fresh work directory holds "1", so the box starts checked
    {"分组框20", "group box", "page 10", {16, 24, 213, 83}, "场景玩家设置"},
    {"选择框2", "check box", "分组框20", {16, 32, 165, 24}, "显示场景玩家信息 [x]"},
    // The program's own desktop settings, below, at their defaults
    {"desktopGroup", "group box", "page 10", {16, 123, 213, 99}, "桌面设置"},
    {"notificationsBox", "check box", "desktopGroup", {16, 30, 165, 24}, "桌面通知 [x]"},
    {"minimizeToTrayBox", "check box", "desktopGroup", {16, 56, 165, 24}, "最小化到托盘 [ ]"},
    // Page 11
    {"编辑框3", "edit box", "page 11", {13, 3, 784, 344}, ""},
    {"openLogFolderButton", "button", "logButtonRow", {}, "日志文件夹"},
};

// qobject_cast also accepts subclasses, so a kind means the class or anything derived from it. A
// null result converts to false, and a kind that matches no branch falls through to the final
// false, so a misspelt kind fails its row instead of passing unnoticed.
bool isKind(QWidget* w, const QString& kind)
{
    if (kind == "group box") {
        return qobject_cast<QGroupBox*>(w);
    }
    if (kind == "label") {
        // The second cast keeps the two label kinds apart: a row asking for a plain label fails on
        // a transparent one.
        return qobject_cast<QLabel*>(w) && !qobject_cast<TransparentLabel*>(w);
    }
    if (kind == "transparent label") {
        return qobject_cast<TransparentLabel*>(w);
    }
    if (kind == "edit box") {
        // One kind covers single-line and multi-line boxes; EditBoxesHaveTheirDesignedLook pins
        // the exact class for three of them.
        return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
    }
    if (kind == "button") {
        return qobject_cast<QPushButton*>(w);
    }
    if (kind == "check box") {
        return qobject_cast<QCheckBox*>(w);
    }
    if (kind == "picture box") {
        return qobject_cast<PictureBox*>(w);
    }
    if (kind == "animation box") {
        return qobject_cast<AnimationBox*>(w);
    }
    if (kind == "progress bar") {
        return qobject_cast<QProgressBar*>(w);
    }
    if (kind == "status bar") {
        return qobject_cast<StatusBar*>(w);
    }
    if (kind == "tab control") {
        return qobject_cast<TabControl*>(w);
    }
    if (kind == "roll-up menu") {
        return qobject_cast<RollUpMenu*>(w);
    }
    if (kind == "web browser") {
        return qobject_cast<QWebEngineView*>(w);
    }
    return false;
}

// The initial content of a control as the table writes it.
QString describe(QWidget* w)
{
    // The first cast that succeeds decides the format, so a class derived from another one handled
    // here has to be tested before its base.
    if (auto* menu = qobject_cast<RollUpMenu*>(w)) {
        QStringList entries;
        for (int i = 0; i < menu->count(); ++i) {
            entries << menu->entryText(i);
        }
        // The selected index follows the entries. A menu with two filled entries and an empty
        // third one selected reads 单刷|代刷|@2.
        return entries.join('|') + '@' + QString::number(menu->selection());
    }
    if (auto* tabs = qobject_cast<TabControl*>(w)) {
        QStringList pages;
        for (int i = 0; i < tabs->count(); ++i) {
            pages << tabs->tabText(i);
        }
        return pages.join('|') + '@' + QString::number(tabs->currentIndex());
    }
    if (auto* bar = qobject_cast<StatusBar*>(w)) {
        // Three parts are joined whether filled or not, so a bar with text only in its first part
        // reads Tavrel：||.
        return QStringList{bar->partText(0), bar->partText(1), bar->partText(2)}.join('|');
    }
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        return box->title();
    }
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        // The state becomes part of the content, so one string checks both caption and tick: 桌面通知
        // [x] when checked, 桌面通知 [ ] when not.
        return box->text() + (box->isChecked() ? " [x]" : " [ ]");
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        return button->text();
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return label->text();
    }
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        return line->text();
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
        return edit->toPlainText();
    }
    if (auto* bar = qobject_cast<QProgressBar*>(w)) {
        // Value over maximum; the minimum isn't part of the text.
        return QStringLiteral("%1/%2").arg(bar->value()).arg(bar->maximum());
    }
    if (auto* picture = qobject_cast<PictureBox*>(w)) {
        QString text = picture->image().isNull() ? "no picture" : "picture";
        // Style 0 adds nothing, so 图片框 reads "no picture", while 图片框2 with style 5 reads "no
        // picture, border 5".
        if (picture->borderStyle() != 0) {
            text += ", border " + QString::number(picture->borderStyle());
        }
        return text;
    }
    if (auto* box = qobject_cast<AnimationBox*>(w)) {
        return QStringLiteral("%1 objects").arg(box->objectCount());
    }
    // Widgets without a branch, such as the web browser, give a null string, which Qt compares as
    // equal to an empty one.
    return {};
}

// The number of parts in the spec chooses the checks. "64" is one part: only the pixel size
// counts, with family and weight left open. "宋体 16" is two: family and size must match and bold
// must be off. A third part, "bold", asks for bold to be on.
void checkFont(const QFont& font, const QString& spec, const QString& name)
{
    const QStringList parts = spec.split(' ');
    if (parts.size() == 1) {
        // pixelSize() is -1 for a font whose size was set in points, so the size checks also
        // require fonts to be set in pixels.
        EXPECT_EQ(font.pixelSize(), parts[0].toInt()) << qPrintable(name);
        return;
    }
    // family() returns the name that was requested, not the face the system substitutes, so this
    // doesn't depend on the font being installed.
    EXPECT_EQ(font.family(), parts[0]) << qPrintable(name);
    EXPECT_EQ(font.pixelSize(), parts[1].toInt()) << qPrintable(name);
    EXPECT_EQ(font.bold(), parts.size() > 2 && parts[2] == "bold") << qPrintable(name);
}

// tabs resolves parents written as "page N" and may be null for a table without such rows. The
// EXPECT lines let one row report several differences. A failed ASSERT returns from this function,
// so the later rows go unchecked while the calling test carries on.
void checkRows(QWidget* window, const std::vector<Row>& rows, TabControl* tabs)
{
    for (const auto& row : rows) {
        const QString name = QString::fromUtf8(row.name);
        // Attaches the row's name to each failure reported in this pass of the loop, including
        // those raised inside checkFont.
        SCOPED_TRACE(row.name);
        const auto found = window->findChildren<QWidget*>(name);
        // The search covers all depths. None found means a missing control, two or more an
        // ambiguous name; either way there is no single widget to compare.
        ASSERT_EQ(found.size(), 1);
        QWidget* w = found[0];
        EXPECT_TRUE(isKind(w, row.kind)) << row.kind << " is " << w->metaObject()->className();
        const QString parent = QString::fromUtf8(row.parent);
        if (parent == "window") {
            EXPECT_EQ(w->parentWidget(), window);
        } else if (parent.startsWith("page ")) {
            ASSERT_NE(tabs, nullptr);
            // Drops the five characters of "page ", so "page 10" gives index 10.
            EXPECT_EQ(w->parentWidget(), tabs->widget(parent.mid(5).toInt()));
        } else {
            ASSERT_NE(w->parentWidget(), nullptr);
            EXPECT_EQ(w->parentWidget()->objectName(), parent);
        }
        if (!row.rect.isNull()) {
            EXPECT_EQ(w->geometry(), row.rect);
        }
        EXPECT_EQ(describe(w), row.content);
        // isHidden() and not isVisible(): controls on a page that isn't in front are not visible,
        // though they were never hidden themselves. With isVisible() their rows would fail.
        EXPECT_EQ(!w->isHidden(), row.visible);
        EXPECT_EQ(w->isEnabled(), row.enabled);
        if (row.font) {
            // A tab control's row gives the font of its headers, so it is read from the tab bar. A
            // table with such a row therefore needs a non-null tabs.
            const QFont font = qobject_cast<TabControl*>(w) ? tabs->tabBar()->font() : w->font();
            checkFont(font, QString::fromUtf8(row.font), name);
        }
    }
}

// GoogleTest makes a new fixture object for each test, so pages switched or widgets added in one
// test don't show up in the windows of the next.
class Controls : public ::testing::Test {
protected:
    test::BuiltWindows windows;
};

TEST_F(Controls, LoginWindowHasEveryControlOfItsDesign)
{
    // Null is enough here: no login row has a page as its parent, and none is a tab control.
    checkRows(windows.login, kLoginRows, nullptr);
    EXPECT_EQ(windows.login->windowTitle(), QStringLiteral("岚桉_奇林王国脱机辅助 4.3"));
    // size() leaves out the margins in kDesignFrame, so they are added before comparing with 800
    // by 400.
    EXPECT_EQ(windows.login->size().grownBy(kDesignFrame), QSize(800, 400));
}

TEST_F(Controls, MainWindowHasEveryControlOfItsDesign)
{
    // The menus and pages as the owners of the jobs and the pets show them before any start.
    test::PageOwners owners;
    // Has to come before checkRows, which reads each menu just once. As a local, owners is
    // destroyed before the fixture's windows.
    owners.bindTo(*windows.main);
    auto* tabs = test::control<TabControl>(*windows.main, "高级选择夹1");
    checkRows(windows.main, kMainRows, tabs);
    EXPECT_EQ(windows.main->windowTitle(), QStringLiteral("岚桉_奇林王国脱机辅助 4.3"));
    EXPECT_EQ(windows.main->size().grownBy(kDesignFrame), QSize(885, 405));
    // Goes with the twelve titles in the tab control's row and the page numbers 0 to 11 in the
    // table; a new page has to be entered in all of them.
    EXPECT_EQ(tabs->count(), 12);
}

// The "edit box" kind lets either class pass, and a row has no field for frames, scroll bars or
// alignment. The class given to control pins the first, the checks below the rest.
TEST_F(Controls, EditBoxesHaveTheirDesignedLook)
{
    auto* scene = test::control<QPlainTextEdit>(*windows.main, "编辑框4");
    auto* log = test::control<QPlainTextEdit>(*windows.main, "编辑框3");
    auto* name = test::control<QLineEdit>(*windows.main, "标签_人物_姓名");
    EXPECT_TRUE(scene->isReadOnly());
    EXPECT_EQ(scene->frameShape(), QFrame::Box);
    EXPECT_EQ(scene->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(scene->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(log->frameShape(), QFrame::NoFrame);
    // Keeps the bar in place however short the log is; the log button row's test measures against
    // it.
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(name->hasFrame());
    EXPECT_EQ(name->alignment(), Qt::AlignCenter);
}

// The table gives no rectangle for this row of buttons. Its place is checked against its
// neighbours instead, the log, the log's scroll bar and the strip 标签4, once as built and once
// after another button has joined.
TEST_F(Controls, LogButtonRowSitsOverTheRunLogsCornerInViewAndGrowsToTheLeft)
{
    auto* main = windows.main;
    auto* tabs = test::control<TabControl>(*main, "高级选择夹1");
    auto* log = test::control<QPlainTextEdit>(*main, "编辑框3");
    QWidget* page = tabs->widget(11);
    // A layout settles once its widgets are shown and events have run, so the page is brought to
    // the front before any geometry is read.
    tabs->setCurrentIndex(11);
    QApplication::processEvents();
    QWidget* row = test::control<QWidget>(*main, "logButtonRow");
    EXPECT_EQ(row->parentWidget(), page);
    const QRect box = log->geometry();
    // The scroll bar is nested inside the log, so its origin has to be mapped to the page. The
    // geometry of the log and of the row is already in page coordinates, as both are children of
    // the page.
    const QRect bar(log->verticalScrollBar()->mapTo(page, QPoint()), log->verticalScrollBar()->size());
    auto* strip = test::control<QLabel>(*main, "标签4");
    // Reads the row's geometry afresh on each call, while box and bar keep the values measured
    // above; the second call thus tests the grown row against the same limits.
    const auto check = [&] {
        const QRect rect = row->geometry();
        EXPECT_TRUE(box.contains(rect)) << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
        // With the next check this puts the right edge 1 to 11 pixels left of the scroll bar:
        // close to it but not over it.
        EXPECT_LT(rect.right(), bar.left());
        EXPECT_GT(rect.right(), bar.left() - 12);
        // Clear of the strip over the bottom edge of the pages.
        const QRect inWindow(row->mapTo(main, QPoint()), rect.size());
        EXPECT_LE(inWindow.bottom(), strip->geometry().top());
        // With the strip's top at 342, as in kMainRows, the two checks accept a bottom from 331 to
        // 342.
        EXPECT_GT(inWindow.bottom(), strip->geometry().top() - 12);
    };
    check();
    // On top of the run log, where a click reaches it.
    QPushButton* button = test::control<QPushButton>(*main, "openLogFolderButton");
    // childAt() returns the topmost visible child at a point. If the log were stacked above the
    // row, it would return a part of the log instead of the button.
    EXPECT_EQ(page->childAt(button->mapTo(page, button->rect().center())), button);
    const QRect before = row->geometry();
    EXPECT_GE(button->height(), 18);

    // A second button joins the row: it keeps its corner and grows to the left.
    auto* rowLayout = qobject_cast<QHBoxLayout*>(row->layout());
    ASSERT_NE(rowLayout, nullptr);
    // Index 0 puts the button left of the existing ones, and the layout makes it a child of the
    // row, which then owns it. The row gets its new geometry only when the posted layout request
    // runs, hence processEvents() before the checks.
    rowLayout->insertWidget(0, new QPushButton(QStringLiteral("统计")));
    QApplication::processEvents();
    check();
    // Stricter than check(), whose ranges would let the corner drift by several pixels.
    EXPECT_EQ(row->geometry().bottomRight(), before.bottomRight());
    EXPECT_LT(row->geometry().left(), before.left());
}

// Checks the headers and the map panel before and after layoutStep, which shows that the step
// makes these changes and not the constructor.
TEST_F(Controls, LayoutStepHidesPageHeadersRaisesStripAndPlacesMapPanel)
{
    // A window straight from its constructor, before the creation sequence.
    Navigation navigation;
    GoalsView goals;
    // navigation and goals are declared first, so they outlive the window that is given them.
    MainWindow fresh(navigation, goals);
    auto* tabs = test::control<TabControl>(fresh, "高级选择夹1");
    auto* mapPanel = test::control<QGroupBox>(fresh, "分组框4");
    EXPECT_FALSE(tabs->headersHidden());
    // In page coordinates 806 lies past the right edge of the 803-wide tab control, so the panel
    // starts out of view.
    EXPECT_EQ(mapPanel->pos(), QPoint(806, -3));

    fresh.show();
    fresh.layoutStep();
    // Lets queued layout and resize events run before positions and sizes are read.
    QApplication::processEvents();
    EXPECT_TRUE(tabs->headersHidden());
    EXPECT_EQ(mapPanel->pos(), QPoint(6, -3));
    EXPECT_TRUE(mapPanel->isHidden());
    // raise() moves a widget to the end of its parent's child list, so the last child is the top
    // one. The list also holds objects that aren't widgets: anything added to the window after the
    // strip was raised would fail this check.
    EXPECT_EQ(fresh.children().last(), test::control<QLabel>(fresh, "标签4")); // top of the z-order
    // Headers hidden: a page fills the whole tab control.
    EXPECT_EQ(tabs->widget(0)->size(), tabs->size());
}

} // namespace
} // namespace tavrel
