#pragma once

#include "core/schedule.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tavrel {

// Page 8 "每周任务": the weekly start times of the routine, a form for a new one and the next
// start. It renders ScheduleView and raises the player's input as the view's events; the checks
// and the starts are logic's.
class SchedulePage : public QWidget {
    Q_OBJECT
public:
    SchedulePage(ScheduleView& view, QWidget* parent);

    // What the form holds now, as 添加 sends it.
    ScheduleInput input() const;

    std::array<QCheckBox*, 7> days{}; // day0 Monday … day6 Sunday
    QLineEdit* scheduleTimeEdit;
    QComboBox* accountBox;
    QPushButton* addEntryButton;
    QLabel* scheduleRefusalLabel;
    QListWidget* entryList;
    QPushButton* removeEntryButton;
    QLabel* nextLabel;

private:
    void showAccounts(const std::vector<std::string>& accounts);
    void showEntries(const std::vector<ScheduleEntry>& entries);

    ScheduleView& m_view;
};

} // namespace tavrel
