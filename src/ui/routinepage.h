#pragma once

#include "core/routine.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tavrel {

// Page 7 "一键操作": the routine's steps with the run's progress, an editor for a new step, the
// ending and the start and stop of the routine. It renders RoutineView and raises the player's
// input as the view's events; the checks and the run are logic's.
class RoutinePage : public QWidget {
    Q_OBJECT
public:
    RoutinePage(RoutineView& view, QWidget* parent);

    // What the editor holds now, as 添加步骤 sends it: the kind and its own choices only.
    StepInput input() const;

    QLabel* progressLabel;
    QListWidget* stepList;
    QPushButton* removeStepButton;
    QPushButton* moveUpButton;
    QPushButton* moveDownButton;
    QComboBox* endingBox;
    QPushButton* startRoutineButton;
    QPushButton* stopRoutineButton;
    QLabel* routineRefusalLabel;

    QGroupBox* stepEditor;
    QComboBox* stepKind;
    QComboBox* stepMonster;
    QComboBox* stepMode;
    QComboBox* stepHealing;
    QComboBox* stepSkill;
    QComboBox* stepTemple;
    QComboBox* stepProject;
    QComboBox* stepMap;
    QCheckBox* stepLevelBox;
    QLineEdit* stepLevelEdit;
    QCheckBox* stepCountBox;
    QLineEdit* stepCountEdit;
    QCheckBox* stepTimeBox;
    QLineEdit* stepTimeEdit;
    QPushButton* addStepButton;

private:
    void buildEditor();
    void showSteps();
    void showRunning(bool running);
    void showKind();
    void showSkills();
    void showNamedChoices(QComboBox* box, const std::vector<NamedChoice>& choices);
    void move(int by);

    RoutineView& m_view;
};

} // namespace tavrel
