#include "ui/mainwindow.h"

#include "automation/battlejob.h"
#include "automation/travel.h"
#include "core/gbk.h"
#include "core/navigation.h"
#include "core/settings.h"
#include "core/text.h"
#include "protocol/character.h"
#include "protocol/mapposition.h"
#include "protocol/petroster.h"
#include "protocol/scene.h"
#include "rewards/creditfarming.h"
#include "ui/animationbox.h"
#include "ui/bind.h"
#include "ui/controlfactory.h"
#include "ui/goalspage.h"
#include "ui/picturebox.h"
#include "ui/rollupmenu.h"
#include "ui/runningtext.h"
#include "ui/statisticsview.h"
#include "ui/statusbar.h"
#include "ui/tabcontrol.h"
#include "ui/theme.h"
#include "ui/transparentlabel.h"
#include "ui/windowsizes.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace tavrel {

namespace {

QPushButton* button(QWidget* parent, const char* name, QRect rect, const char* text = "")
{
    auto* widget = make<QPushButton>(parent, name, rect);
    widget->setText(QString::fromUtf8(text));
    widget->setAutoDefault(false);
    return widget;
}

// A roll-up menu at a rectangle; its entries come from the view state.
RollUpMenu* menu(QWidget* parent, const char* name, QRect rect)
{
    return make<RollUpMenu>(parent, name, rect);
}

void renderPicture(PictureBox* box, const std::string& bytes)
{
    box->setImage(pictureImage(bytes));
}

void renderLayers(AnimationBox* box, const std::vector<std::string>& layers)
{
    // Nine large layers take longer to decode than one frame lasts: the box decodes them aside.
    box->showPictures(layers);
}

void renderLine(QLineEdit* line, const std::string& text)
{
    line->setText(toQString(text));
}

constexpr std::array<int, 6> kSlotLeft{32, 162, 296, 426, 560, 696};

} // namespace

MainWindow::MainWindow(Navigation& navigation, GoalsView& goals, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setFixedSize(clientSize(kMainWindowSize));
    buildFrame();
    buildHomePage(m_pages[0]);
    buildCharacterPage(m_pages[1]);
    buildPetPage(m_pages[2]);
    buildFarmPage(m_pages[3]);
    buildBattlePage(m_pages[4]);
    buildTemplePage(m_pages[5]);
    buildPlaceholderPages();
    goalsPage = new GoalsPage(goals, m_pages[9]);
    buildSettingsPage(m_pages[10]);
    buildLogPage(m_pages[11]);
    // The status bar was made before the pages; keep it above them as designed.
    状态条1->raise();
    bindNavigation(navigation);
    // Each job button shows "开   始" until its job is bound.
    for (QPushButton* start : {按钮3, 按钮4, 按钮7}) {
        renderJobState(start, JobState::Idle);
    }
}

MainWindow::~MainWindow()
{
    emit destroying();
}

void MainWindow::layoutStep()
{
    高级选择夹1->setHeadersHidden(true);
    标签4->raise();
    分组框4->move(6, 分组框4->y());
}

std::array<PictureBox*, 6> MainWindow::slotPictures() const
{
    return {图片框2, 图片框3, 图片框4, 图片框5, 图片框6, 图片框7};
}

void MainWindow::buildFrame()
{
    jlscd1 = menu(this, "jlscd1", {-6, 0, 88, 358});
    标签3 = label(this, "标签3", {82, 0, 8, 357});
    标签3->setAutoFillBackground(true);
    分组框1 = group(this, "分组框1", {86, -6, 794, 382});
    高级选择夹1 = make<TabControl>(分组框1, "高级选择夹1", {-3, 3, 803, 371});
    高级选择夹1->tabBar()->setFont(songTi(12));
    static constexpr std::array<const char*, kPageCount> kPageNames{
        "首页", "人物信息", "宠物信息", "刷学分", "单刷", "代刷", "竞技场", "一键", "每周", "定时", "设置", "日志"};
    for (int i = 0; i < kPageCount; ++i) {
        auto* page = new QWidget;
        高级选择夹1->addTab(page, QString::fromUtf8(kPageNames[static_cast<size_t>(i)]));
        m_pages[static_cast<size_t>(i)] = page;
    }
    高级选择夹1->setCurrentIndex(0);
    标签4 = label(this, "标签4", {82, 342, 800, 16});
    标签4->setAutoFillBackground(true);
    状态条1 = make<StatusBar>(this, "状态条1", {0, 355, 879, 20});
    状态条1->setPartText(0, QStringLiteral("Tavrel："));
}

void MainWindow::buildHomePage(QWidget* page)
{
    分组框7 = group(page, "分组框7", {5, -5, 544, 352});
    编辑框4 = make<QPlainTextEdit>(分组框7, "编辑框4", {36, 20, 480, 278});
    编辑框4->setReadOnly(true);
    编辑框4->setFrameStyle(QFrame::Box | QFrame::Plain);
    编辑框4->setLineWidth(1);
    编辑框4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    编辑框4->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    编辑框4->document()->setUndoRedoEnabled(false);
    keepNewestLines(编辑框4, kKeptTextLines);
    编辑框4->viewport()->installEventFilter(this);
    分组框19 = group(分组框7, "分组框19", {24, 302, 516, 48});
    编辑框1 = make<QLineEdit>(分组框19, "编辑框1", {11, 15, 456, 24});
    按钮2 = button(分组框19, "按钮2", {472, 15, 24, 24}, "ok");

    分组框4 = group(page, "分组框4", {806, -3, 544, 352});
    分组框4->hide();
    分组框4->setAutoFillBackground(true); // covers the scene panel when shown
    jlscd2 = menu(分组框4, "jlscd2", {1, 6, 91, 300});
    jlscd3 = menu(分组框4, "jlscd3", {92, 6, 91, 300});
    jlscd4 = menu(分组框4, "jlscd4", {232, 6, 239, 300});
    // Sixteen blank entries, the last one chosen, until the map table is loaded.
    for (RollUpMenu* column : {jlscd2, jlscd3, jlscd4}) {
        column->setEntries(QStringList(16, QString()));
        column->setSelection(15);
    }
    标签6 = label(分组框4, "标签6", {31, 310, 112, 32}, "世界地图");
    标签7 = label(分组框4, "标签7", {296, 310, 112, 32}, "区域地图");

    分组框2 = group(page, "分组框2", {552, 298, 61, 48}, "服务器");
    标签5 = label(分组框2, "标签5", {9, 19, 44, 24}, "2238");
    分组框3 = group(page, "分组框3", {553, 9, 236, 48}, "当前地图");
    标签1 = label(分组框3, "标签1", {8, 16, 208, 24}, "正在进入到游戏...");
    按钮1 = button(page, "按钮1", {717, 308, 70, 28}, "打开地图");
    reconnectButton = button(page, "reconnectButton", {617, 308, 96, 28}, "立即重连");
    reconnectButton->hide(); // shown while the connection is lost
}

void MainWindow::buildCharacterPage(QWidget* page)
{
    分组框8 = group(page, "分组框8", {5, -5, 792, 352});
    组件_动画框 = make<AnimationBox>(分组框8, "组件_动画框", {24, 64, 260, 270});
    标签_人物_名称 = label(分组框8, "标签_人物_名称", {288, 16, 488, 96});
    QFont heading = 标签_人物_名称->font();
    heading.setPixelSize(64);
    标签_人物_名称->setFont(heading);

    分组框11 = group(分组框8, "分组框11", {336, 128, 192, 48}, "姓名");
    分组框12 = group(分组框8, "分组框12", {336, 184, 192, 48}, "号码");
    分组框14 = group(分组框8, "分组框14", {336, 232, 192, 48}, "等级");
    分组框13 = group(分组框8, "分组框13", {336, 280, 192, 48}, "学分");
    分组框15 = group(分组框8, "分组框15", {536, 128, 192, 48}, "体能");
    分组框16 = group(分组框8, "分组框16", {536, 184, 192, 48}, "智慧");
    分组框17 = group(分组框8, "分组框17", {536, 232, 192, 48}, "魅力");
    分组框18 = group(分组框8, "分组框18", {536, 280, 192, 48}, "奇林贝");

    标签_人物_姓名 = make<QLineEdit>(分组框11, "标签_人物_姓名", {8, 16, 176, 24});
    标签_人物_姓名->setAlignment(Qt::AlignCenter);
    标签_人物_姓名->setFrame(false);
    标签_人物_号码 = label(分组框12, "标签_人物_号码", {8, 16, 168, 24});
    标签_人物_等级 = label(分组框14, "标签_人物_等级", {8, 16, 168, 24});
    标签_人物_学分 = label(分组框13, "标签_人物_学分", {8, 16, 168, 24});
    标签_人物_体能 = label(分组框15, "标签_人物_体能", {16, 16, 168, 24});
    标签_人物_智慧 = label(分组框16, "标签_人物_智慧", {8, 16, 168, 24});
    标签_人物_魅力 = label(分组框17, "标签_人物_魅力", {8, 16, 168, 24});
    标签_人物_奇林贝 = label(分组框18, "标签_人物_奇林贝", {8, 16, 168, 24});
}

void MainWindow::buildPetPage(QWidget* page)
{
    分组框21 = group(page, "分组框21", {-8, 0, 794, 339});
    图片框 = make<PictureBox>(分组框21, "图片框", {32, 16, 160, 160});
    按钮5 = button(分组框21, "按钮5", {32, 177, 48, 24}, "首选");
    按钮5->setEnabled(false); // until a pet other than the first is selected
    按钮6 = button(分组框21, "按钮6", {79, 177, 48, 24}, "入库");

    分组框28 = group(分组框21, "分组框28", {200, 28, 184, 40}, "宠物");
    宠物_宠物名称 = label(分组框28, "宠物_宠物名称", {16, 19, 152, 16});
    分组框27 = group(分组框21, "分组框27", {384, 28, 96, 40}, "性别");
    宠物_宠物性别 = label(分组框27, "宠物_宠物性别", {20, 18, 56, 16});
    分组框31 = group(分组框21, "分组框31", {200, 72, 136, 40}, "序号");
    宠物_序号 = label(分组框31, "宠物_序号", {36, 16, 64, 16});
    分组框30 = group(分组框21, "分组框30", {344, 72, 136, 40}, "等级");
    宠物_等级 = label(分组框30, "宠物_等级", {40, 16, 56, 16});
    分组框29 = group(分组框21, "分组框29", {200, 116, 280, 60}, "Exp");
    宠物_经验 = label(分组框29, "宠物_经验", {64, 28, 152, 16});

    分组框26 = group(分组框21, "分组框26", {480, 28, 304, 148}, "宠物技能");
    分组框25 = group(分组框26, "分组框25", {10, 22, 132, 50});
    分组框24 = group(分组框26, "分组框24", {160, 22, 132, 50});
    分组框23 = group(分组框26, "分组框23", {10, 80, 132, 50});
    分组框22 = group(分组框26, "分组框22", {160, 80, 132, 50});
    宠物_技能_名称1 = label(分组框25, "宠物_技能_名称1", {4, 12, 120, 16});
    宠物_技能_PP1 = label(分组框25, "宠物_技能_PP1", {4, 29, 120, 16});
    宠物_技能_名称2 = label(分组框24, "宠物_技能_名称2", {4, 12, 120, 16});
    宠物_技能_PP2 = label(分组框24, "宠物_技能_PP2", {4, 29, 120, 16});
    宠物_技能_名称3 = label(分组框23, "宠物_技能_名称3", {4, 12, 120, 16});
    宠物_技能_PP3 = label(分组框23, "宠物_技能_PP3", {4, 29, 120, 16});
    宠物_技能_名称4 = label(分组框22, "宠物_技能_名称4", {4, 12, 120, 16});
    宠物_技能_PP4 = label(分组框22, "宠物_技能_PP4", {4, 29, 120, 16});

    static constexpr std::array<const char*, 6> kPictureNames{"图片框2", "图片框3", "图片框4",
                                                              "图片框5", "图片框6", "图片框7"};
    static constexpr std::array<const char*, 6> kNickNames{"宠物昵称_1", "宠物昵称_2", "宠物昵称_3",
                                                           "宠物昵称_4", "宠物昵称_5", "宠物昵称_6"};
    static constexpr std::array<const char*, 6> kLevelNames{"宠物等级_1", "宠物等级_2", "宠物等级_3",
                                                            "宠物等级_4", "宠物等级_5", "宠物等级_6"};
    std::array<PictureBox**, 6> pictures{&图片框2, &图片框3, &图片框4, &图片框5, &图片框6, &图片框7};
    std::array<QLabel**, 6> nicks{&宠物昵称_1, &宠物昵称_2, &宠物昵称_3, &宠物昵称_4, &宠物昵称_5, &宠物昵称_6};
    std::array<QLabel**, 6> levels{&宠物等级_1, &宠物等级_2, &宠物等级_3, &宠物等级_4, &宠物等级_5, &宠物等级_6};
    for (size_t i = 0; i < 6; ++i) {
        const int x = kSlotLeft[i];
        *pictures[i] = make<PictureBox>(分组框21, kPictureNames[i], {x, 200, 88, 88});
        (*pictures[i])->setBorderStyle(kBorderSingle);
        *nicks[i] = label(分组框21, kNickNames[i], {x, 287, 88, 16});
        *levels[i] = label(分组框21, kLevelNames[i], {x, 302, 88, 16});
    }
}

void MainWindow::buildFarmPage(QWidget* page)
{
    分组框9 = group(page, "分组框9", {25, 19, 304, 136}, "推荐刷学分");
    组件_列表_学分 = menu(分组框9, "组件_列表_学分", {56, 23, 192, 89});
    分组框36 = group(page, "分组框36", {336, 19, 208, 136}, "累计奖励");
    标签9 = label(分组框36, "标签9", {11, 32, 61, 16}, "奇林贝：");
    累计_奇林贝 = label(分组框36, "累计_奇林贝", {72, 34, 112, 18});
    标签8 = label(分组框36, "标签8", {27, 54, 45, 16}, "学分：");
    累计_学分 = label(分组框36, "累计_学分", {72, 53, 112, 18});
    标签32 = label(分组框36, "标签32", {19, 71, 53, 16}, "体能：");
    累计_体能 = label(分组框36, "累计_体能", {72, 72, 112, 18});
    标签33 = label(分组框36, "标签33", {19, 90, 53, 16}, "智慧：");
    累计_智慧 = label(分组框36, "累计_智慧", {72, 91, 112, 18});
    标签34 = label(分组框36, "标签34", {27, 109, 45, 16}, "魅力：");
    累计_魅力 = label(分组框36, "累计_魅力", {72, 110, 112, 18});
    for (auto* caption : {标签9, 标签8, 标签32, 标签33, 标签34}) {
        caption->setFont(songTi(14));
    }
    for (auto* total : {累计_奇林贝, 累计_学分, 累计_体能, 累计_智慧, 累计_魅力}) {
        total->setFont(songTi(16, true));
    }
    按钮4 = button(page, "按钮4", {313, 283, 176, 32});
    进度条1 = make<QProgressBar>(page, "进度条1", {6, 336, 791, 11});
    进度条1->setTextVisible(false);
    进度条1->setRange(0, 100); // empty until the first game's seconds
    进度条1->setValue(0);
}

void MainWindow::buildBattlePage(QWidget* page)
{
    分组框_1 = group(page, "分组框_1", {16, 8, 237, 147}, "选择战斗野怪");
    组件_列表_野怪 = menu(分组框_1, "组件_列表_野怪", {21, 21, 192, 119});
    分组框_2 = group(page, "分组框_2", {256, 8, 181, 147}, "选择战斗模式");
    组件_列表_模式 = menu(分组框_2, "组件_列表_模式", {43, 83, 95, 59});
    分组框_4 = group(page, "分组框_4", {440, 8, 133, 147}, "选择回血模式");
    组件_列表_回血 = menu(分组框_4, "组件_列表_回血", {19, 83, 95, 59});
    分组框_3 = group(page, "分组框_3", {576, 8, 213, 147}, "选择战斗宠物技能");
    组件_列表_技能 = menu(分组框_3, "组件_列表_技能", {21, 22, 176, 119});
    按钮3 = button(page, "按钮3", {313, 283, 176, 32});
}

void MainWindow::buildTemplePage(QWidget* page)
{
    分组框_5 = group(page, "分组框_5", {192, 16, 181, 107}, "选择代刷对象");
    组件_高速_代刷 = menu(分组框_5, "组件_高速_代刷", {43, 35, 95, 59});
    透明标签1 = make<TransparentLabel>(page, "透明标签1", {432, 32, 296, 72});
    透明标签1->setText(QStringLiteral("警告：必须过万神殿，没过的话就刷英雄神殿\n"
                                      "第一只宠物必须大于40级\n"
                                      "第二只宠物必须大于90级\n"
                                      "带刷方式：\n"
                                      "背包一放升级宠物\n"
                                      "背包二宠物必须带有[火焰喷发][烈焰冲锋]技能"));
    按钮7 = button(page, "按钮7", {313, 283, 176, 32});
}

void MainWindow::buildPlaceholderPages()
{
    标签11 = label(m_pages[6], "标签11", {24, 16, 88, 24}, "尽情期待……");
    标签12 = label(m_pages[7], "标签12", {32, 16, 88, 24}, "尽情期待……");
    标签13 = label(m_pages[8], "标签13", {24, 16, 88, 24}, "尽情期待……");
}

void MainWindow::buildSettingsPage(QWidget* page)
{
    分组框20 = group(page, "分组框20", {16, 24, 213, 83}, "场景玩家设置");
    选择框2 = make<QCheckBox>(分组框20, "选择框2", {16, 32, 165, 24});
    选择框2->setText(QStringLiteral("显示场景玩家信息"));

    desktopGroup = group(page, "desktopGroup", {16, 123, 213, 99}, "桌面设置");
    notificationsBox = make<QCheckBox>(desktopGroup, "notificationsBox", {16, 30, 165, 24});
    notificationsBox->setText(QStringLiteral("桌面通知"));
    minimizeToTrayBox = make<QCheckBox>(desktopGroup, "minimizeToTrayBox", {16, 56, 165, 24});
    minimizeToTrayBox->setText(QStringLiteral("最小化到托盘"));
}

void MainWindow::buildLogPage(QWidget* page)
{
    编辑框3 = make<QPlainTextEdit>(page, "编辑框3", {13, 3, 784, 344});
    编辑框3->setFrameStyle(QFrame::NoFrame);
    编辑框3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    编辑框3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An undo history of the log would grow alongside it for nothing.
    编辑框3->document()->setUndoRedoEnabled(false);
    keepNewestLines(编辑框3, kKeptTextLines);

    logButtonRow = new QWidget(page);
    logButtonRow->setObjectName(QStringLiteral("logButtonRow"));
    logButtonLayout = new QHBoxLayout(logButtonRow);
    logButtonLayout->setContentsMargins(0, 0, 0, 0);
    logButtonLayout->setSpacing(2);
    // The row takes the size its buttons ask for; each resize anchors it to the corner again.
    logButtonLayout->setSizeConstraint(QLayout::SetFixedSize);
    const auto switchButton = [this](const char* name, const char* text, bool checked) {
        auto* button = new QPushButton(QString::fromUtf8(text), logButtonRow);
        button->setObjectName(QString::fromUtf8(name));
        button->setCheckable(true);
        button->setChecked(checked);
        button->setAutoExclusive(true);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
        logButtonLayout->addWidget(button);
        return button;
    };
    showLogButton = switchButton("showLogButton", "纪录", true);
    showStatisticsButton = switchButton("showStatisticsButton", "统计", false);
    connect(showStatisticsButton, &QPushButton::toggled, this, &MainWindow::showStatistics);
    openLogFolderButton = new QPushButton(QStringLiteral("日志文件夹"), logButtonRow);
    openLogFolderButton->setObjectName(QStringLiteral("openLogFolderButton"));
    openLogFolderButton->setAutoDefault(false);
    openLogFolderButton->setFocusPolicy(Qt::NoFocus);
    openLogFolderButton->setToolTip(QStringLiteral("打开存放每日运行纪录的文件夹"));
    logButtonLayout->addWidget(openLogFolderButton);
    logButtonRow->installEventFilter(this);
    placeLogButtonRow();
}

void MainWindow::setStatisticsView(std::unique_ptr<StatisticsView> owned)
{
    // An earlier view is the window's own to let go.
    delete statisticsView;
    StatisticsView* view = owned.release();
    statisticsView = view;
    view->setParent(编辑框3->parentWidget());
    view->setGeometry(编辑框3->geometry());
    view->setVisible(showStatisticsButton->isChecked());
    showLogButton->show();
    showStatisticsButton->show();
    // The row follows the tab bar as the statistics lay themselves out.
    m_statisticsTabBar = view->tabs()->tabBar();
    m_statisticsTabBar->installEventFilter(this);
    logButtonRow->raise();
    placeLogButtonRow();
}

void MainWindow::showStatistics(bool on)
{
    if (statisticsView == nullptr) {
        return;
    }
    statisticsView->setVisible(on);
    编辑框3->setVisible(!on);
    placeLogButtonRow();
}

void MainWindow::placeLogButtonRow()
{
    // Clear of the scroll bar and of 标签4, the strip over the bottom edge of the pages.
    constexpr int kGap = 4;
    constexpr int kBottomCovered = 6;
    logButtonRow->adjustSize();
    if (statisticsView != nullptr && statisticsView->isVisibleTo(statisticsView->parentWidget())) {
        // On the statistics, the row sits in the empty end of the tab bar's line.
        const QTabBar* tabBar = statisticsView->tabs()->tabBar();
        const QPoint bar = tabBar->mapTo(statisticsView->parentWidget(), QPoint(0, 0));
        const int right = statisticsView->geometry().right() - kGap;
        logButtonRow->move(right - logButtonRow->width() + 1,
                           bar.y() + (tabBar->height() - logButtonRow->height()) / 2);
        return;
    }
    const QRect box = 编辑框3->geometry();
    const int right = box.right() - 编辑框3->verticalScrollBar()->sizeHint().width() - kGap;
    const int bottom = box.bottom() - kBottomCovered - kGap;
    logButtonRow->move(right - logButtonRow->width() + 1, bottom - logButtonRow->height() + 1);
}

void MainWindow::bindNavigation(Navigation& navigation)
{
    bindMenu(navigation.menu(), jlscd1);
    bindValue(navigation.menuEnabled(), static_cast<QWidget*>(jlscd1), renderEnabled);
    bindValue(navigation.currentPage(), 高级选择夹1, [](TabControl* tabs, int index) {
        if (index >= 0 && index < tabs->count()) {
            tabs->setCurrentIndex(index);
        }
    });
}

void MainWindow::bindPets(PetRoster& roster, std::function<void()> makeFirst, std::function<void()> store)
{
    PetRoster* owner = &roster;
    const auto pictures = slotPictures();
    const std::array<QLabel*, 6> nicks{宠物昵称_1, 宠物昵称_2, 宠物昵称_3, 宠物昵称_4, 宠物昵称_5, 宠物昵称_6};
    const std::array<QLabel*, 6> levels{宠物等级_1, 宠物等级_2, 宠物等级_3, 宠物等级_4, 宠物等级_5, 宠物等级_6};
    for (std::size_t i = 0; i < 6; ++i) {
        const int slot = static_cast<int>(i) + 1;
        const auto icon = [owner, i] { return owner->strip()[i].icon; };
        bindDerived(owner, &PetRoster::stripChanged, pictures[i], icon, renderPicture);
        bindDerived(owner, &PetRoster::iconChanged, pictures[i], icon, renderPicture);
        bindDerived(
            owner, &PetRoster::framesChanged, pictures[i],
            [owner, slot] { return owner->isFramed(slot) ? kBorderFramed : kBorderSingle; },
            [](PictureBox* box, int style) { box->setBorderStyle(style); });
        bindDerived(
            owner, &PetRoster::stripChanged, nicks[i], [owner, i] { return owner->strip()[i].name; }, renderText);
        bindDerived(
            owner, &PetRoster::stripChanged, levels[i],
            [owner, i] { return owner->hasList() ? owner->strip()[i].stripText() : std::string(); }, renderText);
        connect(pictures[i], &PictureBox::pressed, pictures[i], [owner, slot] { owner->select(slot); });
    }

    // The details show nothing before the first selection.
    using Text = std::string (*)(const PetSlot&);
    const auto detail = [owner](Text text) {
        return [owner, text] { return owner->selectedSlot() == 0 ? std::string() : text(owner->selectedPet()); };
    };
    bindDerived(
        owner, &PetRoster::selectionChanged, 图片框, [owner] { return owner->selectedPet().icon; }, renderPicture);
    const std::array<std::pair<QLabel*, Text>, 5> labels{{
        {宠物_宠物名称, [](const PetSlot& pet) { return pet.name; }},
        {宠物_宠物性别, [](const PetSlot& pet) { return pet.genderText(); }},
        {宠物_序号, [](const PetSlot& pet) { return pet.speciesText(); }},
        {宠物_等级, [](const PetSlot& pet) { return std::to_string(pet.level); }},
        {宠物_经验, [](const PetSlot& pet) { return pet.experienceText(); }},
    }};
    for (const auto& [label, text] : labels) {
        bindDerived(owner, &PetRoster::selectionChanged, label, detail(text), renderText);
    }
    const std::array<QLabel*, 4> skillNames{宠物_技能_名称1, 宠物_技能_名称2, 宠物_技能_名称3, 宠物_技能_名称4};
    const std::array<QLabel*, 4> skillPP{宠物_技能_PP1, 宠物_技能_PP2, 宠物_技能_PP3, 宠物_技能_PP4};
    for (std::size_t s = 0; s < 4; ++s) {
        const auto skill = [owner, s](auto field) {
            return [owner, s, field] {
                return owner->selectedSlot() == 0 ? std::string() : field(owner->selectedPet().skills[s]);
            };
        };
        bindDerived(owner, &PetRoster::selectionChanged, skillNames[s],
                    skill([](const PetSkill& skill) { return skill.name; }), renderText);
        bindDerived(owner, &PetRoster::selectionChanged, skillPP[s],
                    skill([](const PetSkill& skill) { return std::to_string(skill.pp); }), renderText);
    }
    bindDerived(
        owner, &PetRoster::selectionChanged, static_cast<QWidget*>(按钮5),
        [owner] { return owner->selectedSlot() >= 2; }, renderEnabled);
    connect(按钮5, &QPushButton::clicked, 按钮5, [makeFirst = std::move(makeFirst)] { makeFirst(); });
    connect(按钮6, &QPushButton::clicked, 按钮6, [store = std::move(store)] { store(); });
}

void MainWindow::bindFarming(CreditFarming& farming)
{
    bindMenu(farming.projectChoice(), 组件_列表_学分);
    const CreditFarming* job = &farming;
    const std::array<QLabel*, 5> totals{累计_奇林贝, 累计_学分, 累计_体能, 累计_智慧, 累计_魅力};
    for (std::size_t i = 0; i < totals.size(); ++i) {
        bindDerived(
            job, &CreditFarming::totalsChanged, totals[i],
            [job, i] { return job->hasAwards() ? text::textOfNumber(job->totals()[i]) : std::string(); }, renderText);
    }
    // Both figures render together: the bar keeps a position only inside its range. Before the
    // first game the bar stays as built (a range of zero would turn it into a busy indicator).
    bindDerived(
        job, &CreditFarming::cycleProgressChanged, 进度条1,
        [job] { return std::pair(job->cycleSecondsInAll(), job->cycleSecondsPassed()); },
        [](QProgressBar* bar, std::pair<int, int> progress) {
            if (progress.first <= 0) {
                return;
            }
            const int maximum = progress.first;
            bar->setRange(0, maximum);
            bar->setValue(std::clamp(progress.second, 0, maximum));
        });
}

void MainWindow::bindBattleChoices(BattleChoices& choices)
{
    bindMenu(choices.monster, 组件_列表_野怪);
    bindMenu(choices.mode, 组件_列表_模式);
    bindMenu(choices.heal, 组件_列表_回血);
    bindMenu(choices.skill, 组件_列表_技能);
}

void MainWindow::bindTempleChoice(MenuState& temples)
{
    bindMenu(temples, 组件_高速_代刷);
}

void MainWindow::bindBattleJob(Job& job, std::function<void()> clicked)
{
    bindJobButton(按钮3, job, std::move(clicked));
    // The choices of a running job stay as they were started.
    const auto renderOptions = [this](JobState state) {
        for (auto* box : {分组框_1, 分组框_2, 分组框_3, 分组框_4}) {
            box->setEnabled(state == JobState::Idle);
        }
    };
    renderOptions(job.state());
    connect(&job, &Job::stateChanged, this, renderOptions);
}

void MainWindow::bindFarmingJob(Job& job, std::function<void()> clicked)
{
    bindJobButton(按钮4, job, std::move(clicked));
}

void MainWindow::bindTempleJob(Job& job, std::function<void()> clicked)
{
    bindJobButton(按钮7, job, std::move(clicked));
}

void MainWindow::bindCharacter(const Character& character)
{
    using Text = std::string (*)(const CharacterDetails&);
    const Character* owner = &character;
    const auto detailText = [owner](Text text) {
        return [owner, text] { return owner->details() ? text(*owner->details()) : std::string(); };
    };
    const std::array<std::pair<QLabel*, Text>, 8> labels{{
        {标签_人物_名称, [](const CharacterDetails& d) { return d.name; }},
        {标签_人物_号码, [](const CharacterDetails& d) { return std::to_string(d.account); }},
        {标签_人物_等级, [](const CharacterDetails& d) { return std::to_string(d.level); }},
        {标签_人物_学分,
         [](const CharacterDetails& d) { return std::to_string(d.credits[0]) + "/" + std::to_string(d.credits[1]); }},
        {标签_人物_体能, [](const CharacterDetails& d) { return std::to_string(d.stamina); }},
        {标签_人物_智慧, [](const CharacterDetails& d) { return std::to_string(d.wisdom); }},
        {标签_人物_魅力, [](const CharacterDetails& d) { return std::to_string(d.charm); }},
        {标签_人物_奇林贝, [](const CharacterDetails& d) { return std::to_string(d.coins); }},
    }};
    for (const auto& [label, text] : labels) {
        bindDerived(owner, &Character::detailsChanged, label, detailText(text), renderText);
    }
    // The name line may be edited by the player; it shows the name again only when it changes.
    bindDerived(owner, &Character::detailsChanged, 标签_人物_姓名,
                detailText([](const CharacterDetails& d) { return d.name; }), renderLine);
    bindDerived(
        owner, &Character::avatarLayersChanged, 组件_动画框, [owner] { return owner->avatarLayers(); }, renderLayers);
    bindDerived(
        owner, &Character::vipChanged, static_cast<QWidget*>(分组框_4), [owner] { return !owner->isVip(); },
        renderVisible);
}

void MainWindow::bindSettings(Settings& settings)
{
    选择框2->setChecked(settings.showScenePlayers());
    connect(&settings, &Settings::showScenePlayersChanged, 选择框2, &QCheckBox::setChecked);
    connect(选择框2, &QCheckBox::clicked, this, [this, &settings](bool checked) {
        settings.setShowScenePlayers(checked);
        emit showScenePlayersClicked(checked);
    });
}

void MainWindow::bindMapPosition(const MapPosition& position)
{
    const auto render = [this, &position] {
        if (position.isKnown()) {
            renderText(标签1, position.name());
        }
    };
    render();
    connect(&position, &MapPosition::changed, 标签1, render);
}

void MainWindow::bindChat(std::function<bool(const std::string& text)> say)
{
    const auto submit = [this, say = std::move(say)] {
        if (say(fromQString(编辑框1->text()))) {
            编辑框1->clear();
        }
    };
    connect(编辑框1, &QLineEdit::returnPressed, 编辑框1, submit);
    connect(按钮2, &QPushButton::clicked, 编辑框1, submit);
}

void MainWindow::bindSceneClicks(std::function<void(int x, int y)> clicked)
{
    m_sceneClicked = std::move(clicked);
}

void MainWindow::bindReconnect(const Value<bool>& offered, std::function<void()> clicked)
{
    bindValue(offered, static_cast<QWidget*>(reconnectButton), renderVisible);
    connect(reconnectButton, &QPushButton::clicked, reconnectButton, [clicked = std::move(clicked)] { clicked(); });
}

void MainWindow::bindMapPanel(Travel& travel)
{
    bindValue(travel.mapPanelOpen(), static_cast<QWidget*>(分组框4), renderVisible);
    bindValue(travel.mapPanelOpen(), static_cast<QAbstractButton*>(按钮1), [](QAbstractButton* button, bool open) {
        button->setText(open ? QStringLiteral("关闭地图") : QStringLiteral("打开地图"));
    });
    connect(按钮1, &QPushButton::clicked, 按钮1, [&travel] { travel.toggleMapPanel(); });
    bindMenu(travel.regionColumn(0), jlscd2);
    bindMenu(travel.regionColumn(1), jlscd3);
    bindMenu(travel.mapList(), jlscd4);
}

void MainWindow::bindScene(const Scene& scene)
{
    const auto render = [this, &scene] {
        // The menu has fewer entries than the scene has places.
        for (int i = 0; i < 组件_列表_野怪->count(); ++i) {
            const std::optional<WildMonster>& monster = scene.wildMonster(static_cast<std::size_t>(i));
            组件_列表_野怪->setEntryText(
                i, monster ? toQString(gbk("序号：") + std::to_string(monster->id) + gbk(" | 宠物：") + monster->name)
                           : QString());
        }
    };
    render();
    connect(&scene, &Scene::wildMonstersChanged, 组件_列表_野怪, render);
}

void MainWindow::bindNotifications(bool on, std::function<void(bool on)> clicked)
{
    notificationsBox->setChecked(on);
    connect(notificationsBox, &QCheckBox::clicked, notificationsBox,
            [clicked = std::move(clicked)](bool checked) { clicked(checked); });
}

void MainWindow::bindMinimizeToTray(bool on, std::function<void(bool on)> clicked)
{
    minimizeToTrayBox->setChecked(on);
    connect(minimizeToTrayBox, &QCheckBox::clicked, minimizeToTrayBox,
            [clicked = std::move(clicked)](bool checked) { clicked(checked); });
}

void MainWindow::bindLogFolder(std::function<void()> clicked)
{
    connect(openLogFolderButton, &QPushButton::clicked, openLogFolderButton,
            [clicked = std::move(clicked)] { clicked(); });
}

void MainWindow::showStatus(const QString& text)
{
    状态条1->setPartText(1, text);
}

void MainWindow::showDuration(const QString& text)
{
    状态条1->setPartText(2, text);
}

void MainWindow::clearScene()
{
    编辑框4->clear();
}

void MainWindow::appendToScene(const QString& text)
{
    appendAtEnd(编辑框4, text);
}

void MainWindow::appendToRunLog(const QString& text)
{
    appendAtEnd(编辑框3, text);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closeRequested();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == logButtonRow && event->type() == QEvent::Resize) {
        placeLogButtonRow();
    }
    // Compared as a plain object: the filter also sees the events the tab bar gets while the
    // statistics view is being destroyed, when it is no longer a StatisticsView.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && watched == m_statisticsTabBar.data()) {
        placeLogButtonRow();
    }
    if (watched == 编辑框4->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            const QPoint offset = 编辑框4->viewport()->mapTo(编辑框4, press->position().toPoint());
            if (m_sceneClicked) {
                m_sceneClicked(offset.x(), offset.y());
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavrel
