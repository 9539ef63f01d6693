#pragma once

#include "core/goalsview.h"

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

// Page 9 "定时": the stop rules, each with its own box, and the estimate of the running job. It
// renders GoalsView and raises the player's input as one apply request; the checks are logic's.
class GoalsPage : public QWidget {
    Q_OBJECT
public:
    GoalsPage(GoalsView& view, QWidget* parent);

    // What the controls hold now, as the apply button sends it.
    GoalInput input() const;

    QGroupBox* rulesGroup;
    QCheckBox* levelBox;
    QLineEdit* levelEdit;
    QCheckBox* countBox;
    QLineEdit* countEdit;
    QCheckBox* elapsedBox;
    QLineEdit* elapsedEdit;
    QCheckBox* clockBox;
    QLineEdit* clockEdit;
    QCheckBox* endProgramBox;
    QLabel* refusalLabel;
    QLabel* rulesStateLabel;
    QPushButton* applyButton;

    QGroupBox* etaGroup;
    QLabel* etaJob;
    QLabel* etaLead;
    QLabel* etaPerBattle;
    QLabel* etaPerHour;
    QLabel* etaBattlesLeft;
    QLabel* etaTimeLeft;
    QLabel* etaArrival;
    QLabel* etaAwardsPerHour;
    QLabel* etaTotalsPerHour;

private:
    struct RuleBox {
        QCheckBox** control;
        const char* name;
        const char* caption;
    };
    struct RuleEdit {
        QLineEdit** control;
        const char* name;
        const char* placeholder;
    };
    // One rule on one row: its box, the box for its value, and the value's unit.
    void ruleRow(int y, RuleBox box, RuleEdit edit, const char* unit);
    void showApplied(const GoalSettings& settings);
    void showRefusal();
    void showEta(const EtaTexts& texts);
    QLineEdit* edit(GoalField field) const;

    GoalsView& m_view;
};

} // namespace tavrel
