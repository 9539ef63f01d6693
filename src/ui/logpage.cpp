#include "ui/logpage.h"

#include "ui/controlfactory.h"
#include "ui/runningtext.h"
#include "ui/statisticsview.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include <utility>

namespace tavrel {

LogPage::LogPage(QWidget* page)
{
    m_编辑框3 = make<QPlainTextEdit>(page, "编辑框3", {13, 3, 784, 344});
    m_编辑框3->setFrameStyle(QFrame::NoFrame);
    m_编辑框3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_编辑框3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An undo history of the log would grow alongside it for nothing.
    m_编辑框3->document()->setUndoRedoEnabled(false);
    keepNewestLines(m_编辑框3, kKeptTextLines);

    m_logButtonRow = new QWidget(page);
    m_logButtonRow->setObjectName(QStringLiteral("logButtonRow"));
    m_logButtonLayout = new QHBoxLayout(m_logButtonRow);
    m_logButtonLayout->setContentsMargins(0, 0, 0, 0);
    m_logButtonLayout->setSpacing(2);
    // The row takes the size its buttons ask for; each resize anchors it to the corner again.
    m_logButtonLayout->setSizeConstraint(QLayout::SetFixedSize);
    const auto switchButton = [this](const char* name, const char* text, bool checked) {
        auto* button = new QPushButton(QString::fromUtf8(text), m_logButtonRow);
        button->setObjectName(QString::fromUtf8(name));
        button->setCheckable(true);
        button->setChecked(checked);
        button->setAutoExclusive(true);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
        m_logButtonLayout->addWidget(button);
        return button;
    };
    m_showLogButton = switchButton("showLogButton", "纪录", true);
    m_showStatisticsButton = switchButton("showStatisticsButton", "统计", false);
    connect(m_showStatisticsButton, &QPushButton::toggled, this, &LogPage::showStatistics);
    m_openLogFolderButton = new QPushButton(QStringLiteral("日志文件夹"), m_logButtonRow);
    m_openLogFolderButton->setObjectName(QStringLiteral("openLogFolderButton"));
    m_openLogFolderButton->setAutoDefault(false);
    m_openLogFolderButton->setFocusPolicy(Qt::NoFocus);
    m_openLogFolderButton->setToolTip(QStringLiteral("打开存放每日运行纪录的文件夹"));
    m_logButtonLayout->addWidget(m_openLogFolderButton);
    m_logButtonRow->installEventFilter(this);
    placeButtonRow();
}

void LogPage::appendToRunLog(const QString& text)
{
    appendAtEnd(m_编辑框3, text);
}

void LogPage::bindLogFolder(std::function<void()> clicked)
{
    connect(m_openLogFolderButton, &QPushButton::clicked, m_openLogFolderButton,
            [clicked = std::move(clicked)] { clicked(); });
}

void LogPage::setStatisticsView(std::unique_ptr<StatisticsView> view)
{
    // An earlier view is the page's own to let go.
    delete m_statisticsView;
    m_statisticsView = view.release();
    m_statisticsView->setParent(m_编辑框3->parentWidget());
    m_statisticsView->setGeometry(m_编辑框3->geometry());
    m_statisticsView->setVisible(m_showStatisticsButton->isChecked());
    m_showLogButton->show();
    m_showStatisticsButton->show();
    // The row follows the tab bar as the statistics lay themselves out.
    m_statisticsTabBar = m_statisticsView->tabs()->tabBar();
    m_statisticsTabBar->installEventFilter(this);
    m_logButtonRow->raise();
    placeButtonRow();
}

void LogPage::showStatistics(bool on)
{
    if (m_statisticsView == nullptr) {
        return;
    }
    m_statisticsView->setVisible(on);
    m_编辑框3->setVisible(!on);
    placeButtonRow();
}

void LogPage::placeButtonRow()
{
    // Clear of the scroll bar and of 标签4, the strip over the bottom edge of the pages.
    constexpr int kGap = 4;
    constexpr int kBottomCovered = 6;
    m_logButtonRow->adjustSize();
    if (m_statisticsView != nullptr && m_statisticsView->isVisibleTo(m_statisticsView->parentWidget())) {
        // On the statistics, the row sits in the empty end of the tab bar's line.
        const QTabBar* tabBar = m_statisticsView->tabs()->tabBar();
        const QPoint bar = tabBar->mapTo(m_statisticsView->parentWidget(), QPoint(0, 0));
        const int right = m_statisticsView->geometry().right() - kGap;
        m_logButtonRow->move(right - m_logButtonRow->width() + 1,
                             bar.y() + (tabBar->height() - m_logButtonRow->height()) / 2);
        return;
    }
    const QRect box = m_编辑框3->geometry();
    const int right = box.right() - m_编辑框3->verticalScrollBar()->sizeHint().width() - kGap;
    const int bottom = box.bottom() - kBottomCovered - kGap;
    m_logButtonRow->move(right - m_logButtonRow->width() + 1, bottom - m_logButtonRow->height() + 1);
}

bool LogPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_logButtonRow && event->type() == QEvent::Resize) {
        placeButtonRow();
    }
    // Compared as a plain object: the filter also sees the events the tab bar gets while the
    // statistics view is being destroyed, when it is no longer a StatisticsView.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && watched == m_statisticsTabBar.data()) {
        placeButtonRow();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tavrel
