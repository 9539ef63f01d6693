#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace tavrel {

class StatisticsView;

// Page 11 "日志": the run log 编辑框3, in its place the statistics of the run history while 统计
// is on, and over them a row of small buttons. Builds its controls on the tab's page, whose
// children they stay, and binds them; it is no widget itself.
class LogPage : public QObject {
    Q_OBJECT
public:
    explicit LogPage(QWidget* page);

    void appendToRunLog(const QString& text);
    void bindLogFolder(std::function<void()> clicked);
    // The page takes the view (a child of the page from now on) in place of any earlier one.
    void setStatisticsView(std::unique_ptr<StatisticsView> view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeButtonRow();
    void showStatistics(bool on);

    QPlainTextEdit* m_编辑框3;
    // A row of small buttons over the bottom right corner of 编辑框3, left of its scroll bar; it
    // grows to the left as buttons join its layout.
    QWidget* m_logButtonRow;
    QHBoxLayout* m_logButtonLayout;
    // The switch between the run log (纪录) and the statistics (统计); shown once there is a
    // statistics view.
    QPushButton* m_showLogButton;
    QPushButton* m_showStatisticsButton;
    QPushButton* m_openLogFolderButton;
    QPointer<StatisticsView> m_statisticsView;
    // The statistics view's tab bar, which the button row follows.
    QPointer<QObject> m_statisticsTabBar;
};

} // namespace tavrel
