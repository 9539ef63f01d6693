/*
 * Shows an account's recorded history as three charts, a session table and a tree of routine runs,
 * and exports it as CSV. Every change of account or range, and every showing of the widget, goes
 * through refresh(), which asks for the statistics asynchronously. The answer fills the summary,
 * charts and table, and then the routine runs are read for the account and period it names. Both
 * reads carry one request number, so an answer overtaken by a newer request is dropped. The charts
 * and the tree each sit in a stack whose page 0 is the content and page 1 a note for the empty
 * case.
 */
#include "ui/statisticsview.h"

#include "core/gbk.h"
#include "ui/theme.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <map>

namespace tavrel {

using namespace history;

namespace {

// Muted series colours that read on the grey theme and stay apart from each other.
const QColor kBlue(0x3f, 0x6e, 0x9e);
const QColor kOrange(0xc0, 0x79, 0x2f);
const QColor kGreen(0x5a, 0x8f, 0x5a);
const QColor kRed(0xa9, 0x4f, 0x48);
const QColor kPurple(0x7b, 0x68, 0xa6);

// Farming of a long range is shown per month, so the bars stay readable.
constexpr int kMostDays = 31;
// A level curve of at most this many points shows them as dots.
constexpr std::size_t kFewCurvePoints = 24;

// The session table: the stop reason takes the room the others leave.
constexpr int kSessionColumns = 10;
// The place of the stop reason in the headers, the widths and the cells of showSessions; moving
// the column means changing all of them.
constexpr int kStopColumn = 8;

// The routine tree: a run's row, then a row per step.
namespace routine {
// The values are column numbers in the order of the header labels. Count, being last, is the
// number of columns.
enum : int { Step, Time, Cycles, Battles, Experience, Awards, Result, Count };
}

QString utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Runs `done` with the future's result once it is there, without blocking. The watcher is a child
// of `context`, which is also the receiver, so when the context is destroyed `done` is not called.
template <class Watched, class Done> void whenDone(QObject* context, QFuture<Watched> future, Done done)
{
    auto* watcher = new QFutureWatcher<Watched>(context);
    QObject::connect(watcher, &QFutureWatcher<Watched>::finished, context, [watcher, done] {
        watcher->deleteLater();
        // A cancelled future may hold no result to read, so `done` is skipped for it.
        if (!watcher->future().isCanceled()) {
            done(watcher->future().result());
        }
    });
    // Set after connecting, so that the end of an already finished future is not missed.
    watcher->setFuture(future);
}

QString duration(EpochMs ms)
{
    // Whole minutes, rounded down, and a negative length counts as 0: 5,430,000 ms is 90 minutes,
    // shown as 1时30分.
    const qint64 minutes = std::max<qint64>(ms, 0) / 60'000;
    return QStringLiteral("%1时%2分").arg(minutes / 60).arg(minutes % 60);
}

// A step's length: minutes and seconds under an hour.
QString span(EpochMs ms)
{
    // 125,000 ms gives 2分5秒, while 3,600,000 ms reaches the hour and goes to duration() as 1时0分.
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return seconds >= 3600 ? duration(ms) : QStringLiteral("%1分%2秒").arg(seconds / 60).arg(seconds % 60);
}

// Temple runs are battles too; they show apart only when both came.
QString battlesText(const RoutineFigures& f)
{
    // 12 battles alone show as 12, 3 temple runs alone as 神殿 3, both as 12 + 神殿 3, and neither as
    // 0.
    if (f.templeRuns == 0) {
        return QString::number(f.battles);
    }
    const QString temple = QStringLiteral("神殿 %1").arg(f.templeRuns);
    return f.battles == 0 ? temple : QStringLiteral("%1 + %2").arg(f.battles).arg(temple);
}

QString awardsText(const RoutineFigures& f)
{
    // The number of awards decides, not the amounts: awards worth nothing still show their zeros,
    // and no award leaves the cell blank.
    return f.awards == 0 ? QString() : QStringLiteral("学分 %1  奇林贝 %2").arg(f.credits).arg(f.coins);
}

// Fills a run's row and a step's row alike, so both levels of the tree share their columns. The
// tooltips hold what the cells leave out or may cut short.
void putRoutineRow(QTreeWidgetItem* item, const QString& step, EpochMs length, const QString& cycles,
                   const RoutineFigures& f, const QString& result)
{
    item->setText(routine::Step, step);
    item->setText(routine::Time, span(length));
    item->setText(routine::Cycles, cycles);
    item->setText(routine::Battles, battlesText(f));
    item->setToolTip(routine::Battles,
                     QStringLiteral("战斗 %1  神殿 %2  未确认 %3").arg(f.battles).arg(f.templeRuns).arg(f.unconfirmed));
    item->setText(routine::Experience, QString::number(f.experience));
    item->setText(routine::Awards, awardsText(f));
    item->setToolTip(routine::Awards, f.awards == 0 ? QString() : QStringLiteral("奖励 %1 次").arg(f.awards));
    item->setText(routine::Result, result);
    item->setToolTip(routine::Result, result);
    for (const int column : {routine::Time, routine::Cycles, routine::Battles, routine::Experience}) {
        item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
}

QString stopText(const SessionRow& row)
{
    // An open or cut-off session is described by that alone. The stop reason is read only for a
    // session that ended with the program and whose job had stopped.
    switch (row.ended) {
    case SessionEnd::Open:
        return QStringLiteral("进行中");
    case SessionEnd::CutOff:
        return QStringLiteral("未正常结束");
    case SessionEnd::ProgramEnd:
        break;
    }
    if (!row.jobStopped) {
        return QStringLiteral("程序结束");
    }
    QString text = utf8(label(row.stopReason));
    if (!row.stopDetail.empty()) {
        text += QStringLiteral("：") + toQString(row.stopDetail);
    }
    return text;
}

} // namespace

// An empty `now` falls back on the system clock. The file dialog is likewise kept as a function,
// m_choosePath, so the clock and the path can both come from elsewhere. No history is read here;
// that waits for refresh().
StatisticsView::StatisticsView(HistoryReads& history, QWidget* parent, Now now)
    : QWidget(parent), m_history(history),
      m_now(now ? std::move(now) : [] { return QDateTime::currentMSecsSinceEpoch(); })
{
    setObjectName(QStringLiteral("statisticsView"));
    m_choosePath = [](QWidget* owner, const QString& suggested) {
        return QFileDialog::getSaveFileName(owner, QStringLiteral("导出运行纪录"), suggested,
                                            QStringLiteral("CSV 文件 (*.csv)"));
    };
    setFont(songTi(12));

    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    m_rangeButtons = new QButtonGroup(this);
    const std::pair<const char*, Range> ranges[] = {{"今天", Range::Today}, {"7天", Range::Week}, {"全部", Range::All}};
    for (const auto& [text, range] : ranges) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setFixedSize(44, 22);
        button->setChecked(range == m_range);
        // The range itself is the button's id, which lets a click be cast back to a Range and
        // setRange find the button.
        m_rangeButtons->addButton(button, static_cast<int>(range));
        top->addWidget(button);
    }
    connect(m_rangeButtons, &QButtonGroup::idClicked, this, [this](int id) { setRange(static_cast<Range>(id)); });
    m_summary = new QLabel(this);
    // Plain text keeps characters that look like markup from being interpreted.
    m_summary->setTextFormat(Qt::PlainText);
    top->addSpacing(6);
    top->addWidget(m_summary, 1);
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    top->addWidget(m_message);
    m_export = new QPushButton(QStringLiteral("导出CSV"), this);
    m_export->setAutoDefault(false);
    m_export->setFixedSize(64, 22);
    connect(m_export, &QPushButton::clicked, this, &StatisticsView::exportCsv);
    top->addWidget(m_export);

    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    const char* titles[] = {"等级经验", "每小时", "每日收获"};
    // makeChart adds a tab to m_tabs, which must therefore exist already. The order of the titles
    // fixes both the tab order and the indexes 0, 1 and 2 that the show methods give to
    // beginChart.
    for (std::size_t i = 0; i < m_charts.size(); ++i) {
        m_charts[i] = makeChart(QString::fromUtf8(titles[i]));
    }
    // Cycles the battle-over report did not confirm have a column of their own, after the others.
    m_sessions = new QTableWidget(0, kSessionColumns, this);
    m_sessions->setHorizontalHeaderLabels({QStringLiteral("开始"), QStringLiteral("结束"), QStringLiteral("时长"),
                                           QStringLiteral("战斗"), QStringLiteral("神殿"), QStringLiteral("经验"),
                                           QStringLiteral("奖励"), QStringLiteral("断线"), QStringLiteral("停止原因"),
                                           QStringLiteral("未确认")});
    m_sessions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sessions->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_sessions->setAlternatingRowColors(true);
    m_sessions->setFrameStyle(QFrame::NoFrame);
    m_sessions->verticalHeader()->hide();
    m_sessions->verticalHeader()->setDefaultSectionSize(19);
    m_sessions->horizontalHeader()->setHighlightSections(false);
    // The 0 belongs to the stop column, whose width comes from the stretch mode set below.
    const int widths[] = {84, 84, 64, 46, 46, 70, 46, 46, 0, 46};
    for (int column = 0; column < kSessionColumns; ++column) {
        m_sessions->setColumnWidth(column, widths[column]);
    }
    m_sessions->horizontalHeader()->setSectionResizeMode(kStopColumn, QHeaderView::Stretch);
    m_tabs->addTab(m_sessions, QStringLiteral("会话"));

    m_routines = new QTreeWidget;
    m_routines->setColumnCount(routine::Count);
    m_routines->setHeaderLabels({QStringLiteral("步骤"), QStringLiteral("用时"), QStringLiteral("次数"),
                                 QStringLiteral("战斗"), QStringLiteral("经验"), QStringLiteral("奖励"),
                                 QStringLiteral("结果")});
    m_routines->setUniformRowHeights(true);
    m_routines->setAlternatingRowColors(true);
    m_routines->setFrameStyle(QFrame::NoFrame);
    m_routines->setIndentation(14);
    const int routineWidths[] = {236, 70, 40, 76, 62, 150};
    // Stops before Result, the last column, which takes the remaining width.
    for (int column = 0; column < routine::Result; ++column) {
        m_routines->setColumnWidth(column, routineWidths[column]);
    }
    m_routines->header()->setStretchLastSection(true);
    m_routines->header()->setDefaultAlignment(Qt::AlignCenter); // as the session table's
    m_routineNote = new QLabel;
    m_routineNote->setAlignment(Qt::AlignCenter);
    m_routineNote->setEnabled(false); // as the charts' notes
    // The tree must be added first: showRoutines and routineNote() count on it as page 0 and the
    // note as page 1.
    m_routineStack = new QStackedWidget;
    m_routineStack->addWidget(m_routines);
    m_routineStack->addWidget(m_routineNote);
    m_tabs->addTab(m_routineStack, QStringLiteral("流程"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 2);
    layout->setSpacing(3);
    layout->addLayout(top);
    layout->addWidget(m_tabs, 1);
}

// Builds an empty chart and its note and adds them as a tab. The series and axes are made anew for
// each display, so only the lasting look is set here, from the palette of the moment.
StatisticsView::ChartPage StatisticsView::makeChart(const QString& title)
{
    ChartPage page;
    page.chart = new QChart;
    QChart* chart = page.chart;
    const QPalette& p = palette();
    chart->setBackgroundBrush(p.color(QPalette::Window));
    chart->setBackgroundPen(Qt::NoPen);
    chart->setBackgroundRoundness(0);
    chart->setPlotAreaBackgroundBrush(p.color(QPalette::Base));
    chart->setPlotAreaBackgroundPen(QPen(p.color(QPalette::Mid)));
    chart->setPlotAreaBackgroundVisible(true);
    chart->setMargins(QMargins(2, 0, 2, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->legend()->setLabelColor(p.color(QPalette::WindowText));
    chart->legend()->setFont(songTi(12));
    chart->legend()->setMarkerShape(QLegend::MarkerShapeRectangle);

    // The chart view takes ownership of the chart, and the stack takes the view, so the pointers
    // in ChartPage are only for reaching them.
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameStyle(QFrame::NoFrame);
    page.note = new QLabel;
    page.note->setAlignment(Qt::AlignCenter);
    page.note->setEnabled(false); // the palette's quiet text colour
    page.stack = new QStackedWidget;
    page.stack->addWidget(view);
    page.stack->addWidget(page.note);
    m_tabs->addTab(page.stack, title);
    return page;
}

// Empties a chart before it is drawn again and chooses between chart and note. It hands back
// `hasData`, so a caller can leave at once with the old figures already gone.
bool StatisticsView::beginChart(int index, bool hasData, const QString& emptyNote)
{
    ChartPage& page = m_charts.at(static_cast<std::size_t>(index));
    page.chart->removeAllSeries();
    for (QAbstractAxis* axis : page.chart->axes()) {
        page.chart->removeAxis(axis);
        // removeAxis gives the axis back to the caller, so without this each refresh would leave
        // the old ones behind. The series need no such step, as removeAllSeries deletes them.
        delete axis;
    }
    page.note->setText(hasData ? QString() : emptyNote);
    page.stack->setCurrentIndex(hasData ? 0 : 1);
    return hasData;
}

QString StatisticsView::routineNote() const
{
    return m_routineStack->currentIndex() == 1 ? m_routineNote->text() : QString();
}

// Gives the note only while it is the page in front. A chart with data and a chart that is not in
// m_charts both give an empty text.
QString StatisticsView::emptyNote(QChart* chart) const
{
    for (const ChartPage& page : m_charts) {
        if (page.chart == chart && page.stack->currentIndex() == 1) {
            return page.note->text();
        }
    }
    return {};
}

void StatisticsView::setAccount(std::string account)
{
    m_account = std::move(account);
    refresh();
}

void StatisticsView::setRange(Range range)
{
    m_range = range;
    if (auto* button = m_rangeButtons->button(static_cast<int>(range))) {
        // Needed when the range is set from code. It does not emit idClicked, so a button's click
        // does not come back here a second time.
        button->setChecked(true);
    }
    refresh();
}

void StatisticsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // History may have grown while the view was hidden, so each showing reads it again.
    refresh();
}

void StatisticsView::refresh()
{
    // If the range changes twice quickly, requests 4 and 5 are both under way; answer 4 finds
    // m_request at 5 and is dropped, whichever comes first.
    const unsigned request = ++m_request;
    whenDone(this, m_history.statistics({m_account, m_range, m_now()}), [this, request](const Statistics& s) {
        if (request == m_request) {
            display(s);
            // Started from the answer, since the account and the period to read are taken from it.
            readRoutines(s, request);
        }
    });
}

void StatisticsView::exportCsv()
{
    // Taken once, before the dialog opens, so the date in the file name and both ends of the
    // period agree however long the player takes.
    const EpochMs now = m_now();
    const QString suggested =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(QStringLiteral("运行纪录-%1.csv")
                          .arg(QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyyMMdd"))));
    const QString path = m_choosePath(this, suggested);
    // An empty path means the player cancelled; nothing has been changed by then.
    if (path.isEmpty()) {
        return;
    }
    // Disabled until the export has answered, so a second one cannot be started from the button
    // meanwhile.
    m_export->setEnabled(false);
    m_message->setText(QStringLiteral("正在导出…"));
    // Without a set account, the one last displayed is exported, which is what the player sees.
    const std::string& account = m_account.empty() ? m_shownAccount : m_account;
    // The end is one millisecond past `now`, so a record stamped exactly `now` lies below it.
    whenDone(this, m_history.exportCsv({path, account, rangeStart(m_range, now), now + 1}),
             [this](const ExportResult& result) {
                 m_export->setEnabled(true);
                 m_message->setText(result.ok ? QStringLiteral("已导出 %1 条").arg(result.rows)
                                              : toQString(result.error));
                 emit exported(result.ok);
             });
}

QString StatisticsView::summaryText() const
{
    return m_summary->text();
}

QString StatisticsView::messageText() const
{
    return m_message->text();
}

// Fills everything but the routine tree from one answer. A failed answer is displayed as well,
// with its error in the message label.
void StatisticsView::display(const Statistics& s)
{
    if (!s.ok) {
        // The label is shared with the export. A good answer clears it only while it still holds
        // the last read error, so 已导出 12 条 survives a refresh.
        m_message->setText(toQString(s.error));
    } else if (m_message->text() == m_lastError) {
        m_message->clear();
    }
    // Taken back from the label, so that the comparison above is with the text as it was shown.
    m_lastError = s.ok ? QString() : m_message->text();
    m_shownAccount = s.account;
    const Totals& t = s.totals;
    m_summary->setText(QStringLiteral("战斗 %1  神殿 %2  经验 %3  奖励 %4  学分 %5  奇林贝 %6  未确认 %7")
                           .arg(t.battles)
                           .arg(t.templeRuns)
                           .arg(t.experience)
                           .arg(t.awards)
                           .arg(t.credits)
                           .arg(t.coins)
                           .arg(t.unconfirmed));
    showLevels(s);
    showHours(s);
    showFarming(s);
    showSessions(s);
}

void StatisticsView::readRoutines(const Statistics& s, unsigned request)
{
    // A failed read or a missing account leaves no runs to ask for, yet the tree is emptied and
    // `refreshed` still sent, so a listener is not left waiting.
    if (!s.ok || s.account.empty()) {
        showRoutines({});
        emit refreshed();
        return;
    }
    // The whole history starts at 0, the epoch, whatever `from` the statistics carry.
    const EpochMs from = s.range == Range::All ? 0 : s.from;
    whenDone(this, m_history.routineRuns(s.account, from, s.to + 1),
             [this, request](const std::vector<RoutineRun>& runs) {
                 if (request == m_request) {
                     showRoutines(runs);
                     // Sent only when both reads are on display; an overtaken request stays
                     // silent.
                     emit refreshed();
                 }
             });
}

namespace {

// Makes an axis in the theme's colours and hands it to the chart, which owns it until beginChart
// removes it. The axis must be added before a series is attached to it.
template <class Axis> Axis* addAxis(QChart* chart, const QPalette& p, Qt::Alignment side, const QString& title = {})
{
    auto* axis = new Axis;
    axis->setLabelsColor(p.color(QPalette::WindowText));
    axis->setLabelsFont(songTi(11));
    axis->setLinePenColor(p.color(QPalette::Mid));
    QColor grid = p.color(QPalette::Mid);
    // Mostly transparent, so the grid stays behind the data.
    grid.setAlpha(90);
    axis->setGridLineColor(grid);
    axis->setShadesVisible(false);
    if (!title.isEmpty()) {
        axis->setTitleText(title);
        axis->setTitleBrush(p.color(QPalette::WindowText));
        axis->setTitleFont(songTi(11));
    }
    chart->addAxis(axis, side);
    return axis;
}

template <class Series> Series* attach(QChart* chart, Series* series, QAbstractAxis* x, QAbstractAxis* y)
{
    // The order matters: a series can be attached only to axes of the chart it already belongs to.
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
    return series;
}

// A time axis over at least [from, to] whose ticks fall on round hours or days.
void timeRange(QDateTimeAxis* axis, EpochMs from, EpochMs to)
{
    constexpr qint64 kHour = 3'600'000;
    constexpr qint64 kDay = 24 * kHour;
    constexpr qint64 kSteps[] = {kHour,    2 * kHour, 3 * kHour, 4 * kHour, 6 * kHour, 12 * kHour, kDay,      2 * kDay,
                                 7 * kDay, 14 * kDay, 28 * kDay, 56 * kDay, 91 * kDay, 182 * kDay, 364 * kDay};
    const bool manyDays = to - from > kDay;
    // Over more than a day the labels may carry a date and a time, so fewer of them are allowed.
    const qint64 mostIntervals = manyDays ? 7 : 8;
    const qint64 midnight = QDateTime::fromMSecsSinceEpoch(from).date().startOfDay().toMSecsSinceEpoch();
    qint64 start = midnight;
    qint64 step = kSteps[0];
    qint64 intervals = 1;
    // Takes the first step that needs few enough intervals. From 09:30 to 17:10, one hour starts
    // at 09:00 and needs 9, too many; two hours start at 08:00 and need 5, so the axis runs from
    // 08:00 to 18:00. If no step is long enough, the longest stays in force with as many intervals
    // as it needs.
    for (const qint64 candidate : kSteps) {
        step = candidate;
        start = step < kDay ? midnight + (from - midnight) / step * step : midnight;
        // Rounded up so that `to` is covered, and at least 1 so that the axis keeps a length when
        // `from` equals `to`.
        intervals = std::max<qint64>((to - start + step - 1) / step, 1);
        if (intervals <= mostIntervals) {
            break;
        }
    }
    axis->setRange(QDateTime::fromMSecsSinceEpoch(start), QDateTime::fromMSecsSinceEpoch(start + intervals * step));
    // The ticks stand at both ends of every interval, hence one more: 5 intervals have 6 ticks.
    axis->setTickCount(static_cast<int>(intervals) + 1);
    if (step >= 28 * kDay) {
        axis->setFormat(QStringLiteral("yyyy-MM"));
    } else if (step >= kDay) {
        axis->setFormat(QStringLiteral("MM-dd"));
    } else {
        axis->setFormat(manyDays ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm"));
    }
}

// A value axis from 0 to a little above `top`, with round ticks.
void valueRange(QValueAxis* axis, double top)
{
    // A largest value of 0 would make a range without height, so it becomes 0 to 1. A top of 200
    // gives 220 before the rounding, which works on the range set here and must come after it.
    axis->setRange(0, top > 0 ? top * 1.1 : 1);
    axis->applyNiceNumbers();
    axis->setLabelFormat(QStringLiteral("%.0f"));
}

QBarSet* barSet(const QString& name, const QColor& color)
{
    auto* set = new QBarSet(name);
    set->setColor(color);
    set->setBorderColor(color.darker(120));
    return set;
}

QLineSeries* line(const QString& name, const QColor& color, bool points)
{
    auto* series = new QLineSeries;
    series->setName(name);
    series->setPen(QPen(color, 2));
    series->setPointsVisible(points);
    return series;
}

} // namespace

// Draws the lead pet's level and experience over time against two value axes, with the level-ups
// as separate dots. Lowest level, highest level and most experience are gathered while the points
// are added, so the value axes get their ranges last.
void StatisticsView::showLevels(const Statistics& s)
{
    QChart* chart = levelChart();
    if (!beginChart(0, !s.levelCurve.empty(), QStringLiteral("暂无战斗纪录"))) {
        return;
    }
    const QPalette& p = palette();
    auto* x = addAxis<QDateTimeAxis>(chart, p, Qt::AlignBottom);
    // The axis starts no earlier than the first point, so a period that began long before shows no
    // empty stretch, and it reaches at least the last point.
    timeRange(x, std::max(s.from, s.levelCurve.front().at), std::max(s.to, s.levelCurve.back().at));
    auto* levelAxis = addAxis<QValueAxis>(chart, p, Qt::AlignLeft, QStringLiteral("等级"));
    auto* expAxis = addAxis<QValueAxis>(chart, p, Qt::AlignRight, QStringLiteral("经验"));
    // Only the left axis draws a grid; two grids of different scales would cross each other.
    expAxis->setGridLineVisible(false);

    const QString pet = toQString(s.leadPetName);
    // A short curve shows its points: a single one would draw no line at all.
    const bool fewPoints = s.levelCurve.size() <= kFewCurvePoints;
    auto* exp = attach(chart, line(pet + QStringLiteral(" 经验"), kOrange, fewPoints), x, expAxis);
    auto* level = attach(chart, line(pet + QStringLiteral(" 等级"), kBlue, fewPoints), x, levelAxis);
    int low = s.levelCurve.front().level;
    int high = low;
    std::int64_t most = 0;
    for (std::size_t i = 0; i < s.levelCurve.size(); ++i) {
        const LevelPoint& point = s.levelCurve[i];
        // The level holds until it changes: a step, not a slope.
        if (i > 0 && point.level != s.levelCurve[i - 1].level) {
            // Level 10 at 08:00 and 11 at 09:00 become (08:00, 10), (09:00, 10), (09:00, 11): a
            // flat line, then an upright one.
            level->append(double(point.at), s.levelCurve[i - 1].level);
        }
        level->append(double(point.at), point.level);
        exp->append(double(point.at), double(point.exp));
        low = std::min(low, point.level);
        high = std::max(high, point.level);
        most = std::max(most, point.exp);
    }
    auto* ups = attach(chart, new QScatterSeries, x, levelAxis);
    ups->setName(QStringLiteral("升级"));
    ups->setMarkerSize(8);
    ups->setColor(kRed);
    ups->setBorderColor(kRed.darker(130));
    for (const LevelPoint& up : s.levelUps) {
        ups->append(double(up.at), up.level);
    }
    // One level of room on each side, but not below 0: levels 10 to 12 give 9 to 13.
    levelAxis->setRange(std::max(low - 1, 0), high + 1);
    // One tick per level while that takes no more than 6: for 10 to 12 it is 12 - 9 + 2 = 5 ticks,
    // at 9, 10, 11, 12 and 13.
    levelAxis->setTickCount(std::min(high - std::max(low - 1, 0) + 2, 6));
    levelAxis->setLabelFormat(QStringLiteral("%d"));
    valueRange(expAxis, double(most));
}

// Draws experience as bars and battles as a line for each hour of the day. Both are rates, not
// sums, and have an axis of their own.
void StatisticsView::showHours(const Statistics& s)
{
    QChart* chart = hourChart();
    // Hours without battles or temple runs do not count as data; if all are so, the note is shown
    // instead of a row of zeros.
    const bool any = std::any_of(s.hours.begin(), s.hours.end(),
                                 [](const HourOfDay& hour) { return hour.battles + hour.templeRuns > 0; });
    if (!beginChart(1, any, QStringLiteral("暂无战斗纪录"))) {
        return;
    }
    const QPalette& p = palette();
    auto* x = addAxis<QBarCategoryAxis>(chart, p, Qt::AlignBottom);
    QStringList hours;
    for (int h = 0; h < 24; ++h) {
        hours << QString::number(h);
    }
    x->append(hours);
    x->setGridLineVisible(false);
    auto* expAxis = addAxis<QValueAxis>(chart, p, Qt::AlignLeft, QStringLiteral("经验/时"));
    auto* battleAxis = addAxis<QValueAxis>(chart, p, Qt::AlignRight, QStringLiteral("战斗/时"));
    battleAxis->setGridLineVisible(false);

    auto* experience = barSet(QStringLiteral("经验/时"), kOrange);
    auto* battles = line(QStringLiteral("战斗/时"), kBlue, true);
    double mostExp = 0;
    double mostBattles = 0;
    for (int h = 0; h < 24; ++h) {
        const HourOfDay& hour = s.hours[static_cast<std::size_t>(h)];
        *experience << hour.experiencePerHour();
        // A category axis centres category h on the number h, so the line's points stand in the
        // middle of the bars. Quiet hours must be added too, or the later bars would slip to the
        // left.
        battles->append(h, hour.battlesPerHour());
        mostExp = std::max(mostExp, hour.experiencePerHour());
        mostBattles = std::max(mostBattles, hour.battlesPerHour());
    }
    auto* bars = new QBarSeries;
    // The series takes ownership of the bar set, as the chart does of the series below.
    bars->append(experience);
    bars->setBarWidth(0.7);
    attach(chart, bars, x, expAxis);
    attach(chart, battles, x, battleAxis);
    valueRange(expAxis, mostExp);
    valueRange(battleAxis, mostBattles);
}

// Sums the farming records into bins, then draws credits and the three attributes as grouped bars
// and the coins as a line on the right axis.
void StatisticsView::showFarming(const Statistics& s)
{
    QChart* chart = farmingChart();
    if (!beginChart(2, !s.farming.empty(), QStringLiteral("暂无刷学分纪录"))) {
        return;
    }
    // A long range is summed per month.
    const bool monthly = s.farming.size() > std::size_t{kMostDays};
    std::map<QString, FarmingDay> bins;
    for (const FarmingDay& day : s.farming) {
        // The label is the key, so days with the same label are added together: with monthly
        // labels, two days in May land in one bin.
        FarmingDay& bin = bins[day.day.toString(monthly ? QStringLiteral("yyyy-MM") : QStringLiteral("MM-dd"))];
        bin.awards += day.awards;
        bin.coins += day.coins;
        bin.credits += day.credits;
        bin.stamina += day.stamina;
        bin.wisdom += day.wisdom;
        bin.charm += day.charm;
    }
    const QPalette& p = palette();
    auto* x = addAxis<QBarCategoryAxis>(chart, p, Qt::AlignBottom);
    x->setGridLineVisible(false);
    auto* amountAxis = addAxis<QValueAxis>(chart, p, Qt::AlignLeft, QStringLiteral("学分/属性"));
    auto* coinAxis = addAxis<QValueAxis>(chart, p, Qt::AlignRight, QStringLiteral("奇林贝"));
    coinAxis->setGridLineVisible(false);

    auto* credits = barSet(QStringLiteral("学分"), kBlue);
    auto* stamina = barSet(QStringLiteral("体能"), kGreen);
    auto* wisdom = barSet(QStringLiteral("智慧"), kPurple);
    auto* charm = barSet(QStringLiteral("魅力"), kRed);
    auto* coins = line(QStringLiteral("奇林贝"), kOrange, true);
    double mostAmount = 0;
    double mostCoins = 0;
    int index = 0;
    for (const auto& [name, bin] : bins) {
        x->append(name);
        *credits << double(bin.credits);
        *stamina << double(bin.stamina);
        *wisdom << double(bin.wisdom);
        *charm << double(bin.charm);
        // `index` must advance once for each category appended, so that the coin point stands over
        // the bars of its own bin.
        coins->append(index++, double(bin.coins));
        mostAmount =
            std::max({mostAmount, double(bin.credits), double(bin.stamina), double(bin.wisdom), double(bin.charm)});
        mostCoins = std::max(mostCoins, double(bin.coins));
    }
    auto* bars = new QBarSeries;
    bars->append({credits, stamina, wisdom, charm});
    // A lone group would otherwise fill most of the plot.
    bars->setBarWidth(bins.size() == 1 ? 0.4 : 0.8);
    attach(chart, bars, x, amountAxis);
    attach(chart, coins, x, coinAxis);
    valueRange(amountAxis, mostAmount);
    valueRange(coinAxis, mostCoins);
}

void StatisticsView::showSessions(const Statistics& s)
{
    // Drops surplus rows or adds empty ones; the rows kept get new items below.
    m_sessions->setRowCount(static_cast<int>(s.sessions.size()));
    const auto time = [](EpochMs at, const QString& format) {
        return QDateTime::fromMSecsSinceEpoch(at).toString(format);
    };
    int row = 0;
    for (const SessionRow& session : s.sessions) {
        const QString dayAndTime = QStringLiteral("MM-dd HH:mm");
        // The end shows its date only when it differs from the start's: 23:50 to 00:20 needs it,
        // 09:00 to 11:00 does not.
        const bool sameDay =
            QDateTime::fromMSecsSinceEpoch(session.start).date() == QDateTime::fromMSecsSinceEpoch(session.end).date();
        // One text per column, in the order of the headers; the loop below reads exactly
        // kSessionColumns of them.
        const QString cells[] = {
            time(session.start, dayAndTime),
            time(session.end, sameDay ? QStringLiteral("HH:mm") : dayAndTime),
            duration(session.duration()),
            QString::number(session.battles),
            QString::number(session.templeRuns),
            QString::number(session.experience),
            QString::number(session.awards),
            QString::number(session.disconnects),
            stopText(session),
            QString::number(session.unconfirmed),
        };
        for (int column = 0; column < kSessionColumns; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // From the fourth column on the cells are numbers and align right, except the stop
            // reason, which is text.
            if (column >= 3 && column != kStopColumn) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            // The table owns the item and deletes the one that stood there before.
            m_sessions->setItem(row, column, item);
        }
        ++row;
    }
}

// Rebuilds the tree, with a top row per run and its steps as children. Items made with a parent
// belong to it, so clear() frees the earlier ones.
void StatisticsView::showRoutines(const std::vector<RoutineRun>& runs)
{
    m_routines->clear();
    for (const RoutineRun& run : runs) {
        auto* runItem = new QTreeWidgetItem(m_routines);
        const QString started = QDateTime::fromMSecsSinceEpoch(run.start).toString(QStringLiteral("MM-dd HH:mm"));
        // A run has no cycle count of its own, so that cell is left blank; its figures are those
        // stored with the run, not summed from the steps here.
        putRoutineRow(runItem, started + QStringLiteral("  ") + utf8(label(run.origin)), run.end - run.start, {},
                      run.figures, run.ended ? toQString(run.detail) : QStringLiteral("未结束"));
        for (const RoutineStepRun& step : run.steps) {
            auto* stepItem = new QTreeWidgetItem(runItem);
            // The stored index counts from 0 and the player's from 1: index 0 is shown as 第1步.
            putRoutineRow(stepItem, QStringLiteral("第%1步 ").arg(step.index + 1) + toQString(step.title),
                          step.end - step.start, QString::number(step.cycles), step.figures,
                          step.ended ? toQString(step.detail) : QStringLiteral("未结束"));
        }
    }
    // Comes after the rows are in, since it opens only the rows that exist.
    m_routines->expandAll();
    m_routineNote->setText(runs.empty() ? QStringLiteral("暂无流程纪录") : QString());
    m_routineStack->setCurrentIndex(runs.empty() ? 1 : 0);
}

} // namespace tavrel
