#pragma once

#include "history/statistics.h"

#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QChart;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTabWidget;
class QTreeWidget;

namespace tavrel {

// What a day of running brought, from the run history: the lead pet's level and experience
// over time, experience and battles per hour of the day, farming per day, the sessions, the routine
// runs with their steps, and an export of the records as CSV. Battles and temple runs are those the battle-over report
// confirmed; the totals line and the session table show the unconfirmed cycles apart. Sized for
// the run-log page (784 × 344); it reads through the history's read interface and never waits for
// it.
class StatisticsView : public QWidget {
    Q_OBJECT
public:
    // Asks where to save the export; an empty path cancels.
    using PathChooser = std::function<QString(QWidget* parent, const QString& suggested)>;
    using Now = std::function<history::EpochMs()>;

    explicit StatisticsView(history::HistoryReads& history, QWidget* parent = nullptr, Now now = {});

    // The account shown; empty: the account of the most recent session.
    void setAccount(std::string account);
    void setRange(history::Range range);
    history::Range range() const { return m_range; }
    // Replaces the save dialog (tests give a path).
    void setPathChooser(PathChooser chooser) { m_choosePath = std::move(chooser); }

    // Reads the statistics of the current range again; the view shows the newest answer.
    void refresh();
    // Asks for a file and writes the records of the current range and the account on show into it.
    void exportCsv();

    QChart* levelChart() const { return m_charts[0].chart; }
    QChart* hourChart() const { return m_charts[1].chart; }
    QChart* farmingChart() const { return m_charts[2].chart; }
    // The note shown in place of an empty chart, or an empty text while the chart shows.
    QString emptyNote(QChart* chart) const;
    QTableWidget* sessionTable() const { return m_sessions; }
    // The routine runs of the range, newest first, each with its steps as children.
    QTreeWidget* routineTree() const { return m_routines; }
    // The note shown in place of an empty routine tree, or an empty text while the tree shows.
    QString routineNote() const;
    QTabWidget* tabs() const { return m_tabs; }
    QString summaryText() const;
    QString messageText() const;

signals:
    // The statistics and the routine runs of the latest request are on show.
    void refreshed();
    void exported(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void display(const history::Statistics& statistics);
    void showLevels(const history::Statistics& statistics);
    void showHours(const history::Statistics& statistics);
    void showFarming(const history::Statistics& statistics);
    void showSessions(const history::Statistics& statistics);
    // Asks for the routine runs of the statistics' account and range, then shows them.
    void readRoutines(const history::Statistics& statistics, unsigned request);
    void showRoutines(const std::vector<history::RoutineRun>& runs);
    // A chart tab: the chart, or a note in its place while there is nothing to draw.
    struct ChartPage {
        QChart* chart = nullptr;
        QStackedWidget* stack = nullptr;
        QLabel* note = nullptr;
    };
    ChartPage makeChart(const QString& title);
    // Empties the chart for new data; without data the note takes its place. Returns hasData.
    bool beginChart(int page, bool hasData, const QString& emptyNote);

    history::HistoryReads& m_history;
    Now m_now;
    PathChooser m_choosePath;
    std::string m_account;
    std::string m_shownAccount; // the account of the statistics on show, which the export takes
    history::Range m_range = history::Range::Today;
    unsigned m_request = 0; // answers to older requests are dropped
    QString m_lastError;    // the read error the message line shows, if any

    QButtonGroup* m_rangeButtons;
    QLabel* m_summary;
    QLabel* m_message;
    QPushButton* m_export;
    QTabWidget* m_tabs;
    std::array<ChartPage, 3> m_charts;
    QTableWidget* m_sessions;
    QStackedWidget* m_routineStack;
    QTreeWidget* m_routines;
    QLabel* m_routineNote;
};

} // namespace tavrel
