/*
 * Shows a routine as a numbered list of steps and lets the user edit, start and stop it. Values
 * come in from the RoutineView through bindValue(), whose callbacks redraw the list, the menus and
 * the enabled state. User actions go out as events of the same view; the page does not change the
 * routine itself. Choices for a new step live only in the editor's controls until input() gathers
 * them for addRequested. Menu indices are turned into enum values and numbers, so the order of the
 * entries matters.
 */
#include "ui/routinepage.h"

#include "core/gbk.h"
#include "ui/bind.h"
#include "ui/controlfactory.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <initializer_list>

namespace tavrel {

namespace {

// The editor's rows of choices: each kind shows its own from the first slot down.
constexpr int kSlotTop = 52;
constexpr int kSlotStep = 28;

QComboBox* comboBox(QWidget* parent, const char* name, QRect rect, std::initializer_list<const char*> entries = {})
{
    auto* box = make<QComboBox>(parent, name, rect);
    for (const char* entry : entries) {
        box->addItem(QString::fromUtf8(entry));
    }
    return box;
}

// A caption and its menu on one row of the editor; the row shows or hides as one.
QComboBox* choiceRow(QWidget* parent, const char* name, const char* caption, int width,
                     std::initializer_list<const char*> entries = {})
{
    auto* row = new QWidget(parent);
    row->setGeometry(12, kSlotTop, 349, 24);
    label(row, "", {0, 0, 40, 24}, caption);
    return comboBox(row, name, {44, 0, width, 24}, entries);
}

// Meant for menus made by choiceRow(), whose parent is their own row; for another menu this would
// move and hide whatever holds it. Slot 3 lands at 52 + 3 * 28 = 136, and its 24 pixels end above
// the limits' caption at 168.
void placeRow(QComboBox* box, int slot, bool shown)
{
    QWidget* row = box->parentWidget();
    row->move(row->x(), kSlotTop + slot * kSlotStep);
    row->setVisible(shown);
}

QCheckBox* checkBox(QWidget* parent, const char* name, QRect rect, const char* text)
{
    auto* box = make<QCheckBox>(parent, name, rect);
    box->setText(QString::fromUtf8(text));
    return box;
}

// The placeholder is only a hint: a line left untouched gives input() an empty text, not the
// number shown in it.
QLineEdit* lineEdit(QWidget* parent, const char* name, QRect rect, const char* placeholder)
{
    auto* line = make<QLineEdit>(parent, name, rect);
    line->setPlaceholderText(QString::fromUtf8(placeholder));
    line->setAlignment(Qt::AlignCenter);
    line->setMaxLength(8);
    return line;
}

// How far the run has taken a step, as its row says it.
std::string stateNote(const StepState& state)
{
    // A caption stands alone when there is no note; with one, Done reads 已完成：note and Running
    // reads 运行中，note.
    const auto withNote = [&state](const char* caption, const char* separator) {
        return state.note.empty() ? gbk(caption) : gbk(caption) + gbk(separator) + state.note;
    };
    switch (state.outcome) {
    case StepOutcome::Waiting:
        return {};
    case StepOutcome::Running:
        return withNote("运行中", "，");
    case StepOutcome::Done:
        return withNote("已完成", "：");
    case StepOutcome::Skipped:
        return withNote("已跳过", "：");
    case StepOutcome::Stopped:
        return withNote("已停止", "：");
    }
    // Reached only by a value outside the enumerators. Without a default case, a compiler can warn
    // when a new outcome is not handled above.
    return {};
}

// Index 1 starts the row with "2. ", then come the title, the limits, the reason it is off and the
// state, each of the last three left out when empty. Literals with non-ASCII characters go through
// gbk() before they are joined; plain ASCII ones are added as they are.
std::string stepRowText(int index, const RoutineStep& step, const StepState& state)
{
    std::string text = std::to_string(index + 1) + ". " + stepTitle(step);
    if (const std::string limits = limitsText(step.until); !limits.empty()) {
        text += "  " + limits;
    }
    if (!step.off.empty()) {
        text += gbk("  （停用：") + step.off + gbk("）");
    }
    if (const std::string note = stateNote(state); !note.empty()) {
        text += gbk("  — ") + note;
    }
    return text;
}

} // namespace

RoutinePage::RoutinePage(RoutineView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("routinePage"));
    setGeometry(0, 0, 797, 340);

    progressLabel = label(this, "progressLabel", {12, 6, 392, 26});
    progressLabel->setFont(songTi(16, true));
    stepList = make<QListWidget>(this, "stepList", {12, 36, 392, 186});
    stepList->setSelectionMode(QAbstractItemView::SingleSelection);
    removeStepButton = button(this, "removeStepButton", {12, 228, 60, 26}, "删除");
    moveUpButton = button(this, "moveUpButton", {76, 228, 60, 26}, "上移");
    moveDownButton = button(this, "moveDownButton", {140, 228, 60, 26}, "下移");
    label(this, "", {208, 228, 62, 26}, "完成后：")->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    endingBox = comboBox(this, "endingBox", {274, 229, 130, 24}, {"留在游戏", "退出此账号", "结束程序"});
    routineRefusalLabel = label(this, "routineRefusalLabel", {12, 258, 392, 32});
    routineRefusalLabel->setWordWrap(true);
    QPalette warning = routineRefusalLabel->palette();
    warning.setColor(QPalette::WindowText, QColor(0xC0, 0x10, 0x10));
    routineRefusalLabel->setPalette(warning);

    // Must come before the bindings below, which take stepMonster and stepMap as targets and reach
    // stepSkill through showSkills().
    buildEditor();

    startRoutineButton = button(this, "startRoutineButton", {236, 296, 150, 32}, "开始流程");
    stopRoutineButton = button(this, "stopRoutineButton", {410, 296, 150, 32}, "停止流程");

    connect(removeStepButton, &QPushButton::clicked, this, [this] {
        const int row = stepList->currentRow();
        if (row < 0) {
            return;
        }
        // The row is read before the request, since a changed routine makes showSteps() rebuild
        // the list. Afterwards the step that moved up into the gap is selected, or the new last
        // one: removing row 2 of 3 steps selects min(2, 1) = 1.
        emit m_view.events.removeRequested(row);
        if (stepList->count() > 0) {
            stepList->setCurrentRow(std::min(row, stepList->count() - 1));
        }
    });
    connect(moveUpButton, &QPushButton::clicked, this, [this] { move(-1); });
    connect(moveDownButton, &QPushButton::clicked, this, [this] { move(1); });
    // activated is raised only by the user's choice. The setCurrentIndex() in the routine binding
    // below therefore does not come back as an endingChosen request.
    connect(endingBox, &QComboBox::activated, this,
            [this](int index) { emit m_view.events.endingChosen(static_cast<RoutineEnding>(index)); });
    connect(startRoutineButton, &QPushButton::clicked, this, [this] { emit m_view.events.startRequested(); });
    connect(stopRoutineButton, &QPushButton::clicked, this, [this] { emit m_view.events.stopRequested(); });

    // A list row is put together from the routine, the step states and the running step, so a
    // change in any of the three redraws the list.
    bindValue(m_view.routine, this, [](RoutinePage* page, const Routine& routine) {
        page->endingBox->setCurrentIndex(static_cast<int>(routine.ending));
        page->showSteps();
    });
    bindValue(m_view.steps, this, [](RoutinePage* page, const std::vector<StepState>&) { page->showSteps(); });
    bindValue(m_view.runningStep, this, [](RoutinePage* page, int) { page->showSteps(); });
    bindValue(m_view.progress, progressLabel, renderText);
    bindValue(m_view.refusal, routineRefusalLabel, renderText);
    bindValue(m_view.running, this, [](RoutinePage* page, bool running) { page->showRunning(running); });
    bindValue(m_view.monsters, stepMonster,
              [this](QComboBox* box, const std::vector<NamedChoice>& monsters) { showNamedChoices(box, monsters); });
    bindValue(m_view.maps, stepMap,
              [this](QComboBox* box, const std::vector<NamedChoice>& maps) { showNamedChoices(box, maps); });
    // Either list may be the one on show, so both lead to showSkills(), which chooses by the mode.
    // A change in the other list just rebuilds the same entries.
    bindValue(m_view.soloSkills, this, [](RoutinePage* page, const std::vector<std::string>&) { page->showSkills(); });
    bindValue(m_view.proxySkills, this, [](RoutinePage* page, const std::vector<std::string>&) { page->showSkills(); });
}

void RoutinePage::buildEditor()
{
    stepEditor = group(this, "stepEditor", {416, 4, 373, 282}, "新步骤");
    label(stepEditor, "", {12, 22, 40, 24}, "类型");
    // These entries must keep the order of StepKind's values, because input() and showKind() cast
    // the index straight to the enum.
    stepKind =
        comboBox(stepEditor, "stepKind", {56, 22, 150, 24}, {"自定义单刷", "高速代刷", "刷学分奇林贝", "前往地图"});
    stepMonster = choiceRow(stepEditor, "stepMonster", "野怪", 220);
    stepMonster->setPlaceholderText(QStringLiteral("（当前场景没有野怪）"));
    // input() adds 1 to the index of this menu and the next, so 单刷 is mode 1 and 代刷 is mode 2.
    // showSkills() also relies on index 1 being 代刷.
    stepMode = choiceRow(stepEditor, "stepMode", "方式", 150, {"单刷", "代刷"});
    stepHealing = choiceRow(stepEditor, "stepHealing", "回血", 150, {"奇林贝回血", "宠物医院回血"});
    stepSkill = choiceRow(stepEditor, "stepSkill", "技能", 150);
    stepTemple = choiceRow(stepEditor, "stepTemple", "神殿", 150, {"英雄神殿", "万神殿"});
    stepProject = choiceRow(stepEditor, "stepProject", "项目", 220,
                            {"刷智慧 [宠物道具店]", "刷魅力 [皇家舞会]", "刷体能 [夹娃娃机]"});
    stepMap = choiceRow(stepEditor, "stepMap", "地图", 220);

    label(stepEditor, "", {12, 168, 240, 20}, "结束条件（先到先停）：");
    stepLevelBox = checkBox(stepEditor, "stepLevelBox", {12, 190, 124, 24}, "到达等级");
    stepLevelEdit = lineEdit(stepEditor, "stepLevelEdit", {140, 190, 64, 24}, "1-100");
    stepCountBox = checkBox(stepEditor, "stepCountBox", {12, 218, 124, 24}, "次数");
    stepCountEdit = lineEdit(stepEditor, "stepCountEdit", {140, 218, 64, 24}, "10");
    stepTimeBox = checkBox(stepEditor, "stepTimeBox", {12, 246, 124, 24}, "运行时间 时:分");
    stepTimeEdit = lineEdit(stepEditor, "stepTimeEdit", {140, 246, 64, 24}, "1:30");
    addStepButton = button(stepEditor, "addStepButton", {238, 242, 120, 30}, "添加步骤");

    connect(stepKind, &QComboBox::currentIndexChanged, this, [this] { showKind(); });
    connect(stepMode, &QComboBox::currentIndexChanged, this, [this] { showSkills(); });
    connect(addStepButton, &QPushButton::clicked, this, [this] { emit m_view.events.addRequested(input()); });
    // The first entry became current before the signal was connected, so the rows have to be
    // arranged once by hand.
    showKind();
}

// Collects the editor's choices without judging them: the limits go out as typed text, each with a
// flag for its check box. Only the fields of the chosen kind are filled, and the rest keep their
// defaults, whatever the hidden menus hold.
StepInput RoutinePage::input() const
{
    StepInput input;
    RoutineStep& step = input.choices;
    step.kind = static_cast<StepKind>(stepKind->currentIndex());
    switch (step.kind) {
    case StepKind::Battle:
        // An empty menu has index -1; the step then keeps its default monster and name. The map
        // below works the same way.
        if (stepMonster->currentIndex() >= 0) {
            step.monster = stepMonster->currentData().toUInt();
            step.monsterName = fromQString(stepMonster->currentText());
        }
        step.mode = stepMode->currentIndex() + 1;
        step.healing = stepHealing->currentIndex() + 1;
        // The first entry is the pet's first skill, which the step keeps as no name.
        if (stepSkill->currentIndex() > 0) {
            step.skill = fromQString(stepSkill->currentText());
        }
        break;
    case StepKind::Temple:
        step.temple = stepTemple->currentIndex();
        break;
    case StepKind::Farming:
        step.project = stepProject->currentIndex();
        break;
    case StepKind::Travel:
        if (stepMap->currentIndex() >= 0) {
            step.map = stepMap->currentData().toUInt();
            step.mapName = fromQString(stepMap->currentText());
        }
        return input; // a move to a map has no limits
    }
    // Disabling a check box does not clear it. A level limit ticked for a battle stays ticked
    // after a switch to another kind, so the kind is tested here as well.
    input.levelOn = step.kind == StepKind::Battle && stepLevelBox->isChecked();
    input.level = fromQString(stepLevelEdit->text());
    input.countOn = stepCountBox->isChecked();
    input.count = fromQString(stepCountEdit->text());
    input.timeOn = stepTimeBox->isChecked();
    input.time = fromQString(stepTimeEdit->text());
    return input;
}

// stepMonster, stepTemple, stepProject and stepMap share slot 0, and the kind decides which one is
// visible. Hidden menus keep their choice, so switching the kind back and forth loses nothing.
void RoutinePage::showKind()
{
    const auto kind = static_cast<StepKind>(stepKind->currentIndex());
    const bool battle = kind == StepKind::Battle;
    placeRow(stepMonster, 0, battle);
    placeRow(stepMode, 1, battle);
    placeRow(stepHealing, 2, battle);
    placeRow(stepSkill, 3, battle);
    placeRow(stepTemple, 0, kind == StepKind::Temple);
    placeRow(stepProject, 0, kind == StepKind::Farming);
    placeRow(stepMap, 0, kind == StepKind::Travel);
    // Only battles reach a level; a move to a map ends when it arrives.
    const bool job = kind != StepKind::Travel;
    // The casts give the braced list one element type, which could not be deduced from a
    // QCheckBox* and a QLineEdit*.
    for (QWidget* control : {static_cast<QWidget*>(stepLevelBox), static_cast<QWidget*>(stepLevelEdit)}) {
        control->setEnabled(battle);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{stepCountBox, stepCountEdit, stepTimeBox, stepTimeEdit}) {
        control->setEnabled(job);
    }
}

// Rebuilds the skill menu for the current mode and keeps the picked skill by name, since its
// position can differ between the two lists.
void RoutinePage::showSkills()
{
    const std::vector<std::string>& skills =
        stepMode->currentIndex() == 1 ? m_view.proxySkills.get() : m_view.soloSkills.get();
    // Index 0 is the fixed first entry and not a skill's name, so it is not remembered.
    const QString picked = stepSkill->currentIndex() > 0 ? stepSkill->currentText() : QString();
    const QSignalBlocker blocker(stepSkill);
    stepSkill->clear();
    stepSkill->addItem(QStringLiteral("首个技能"));
    for (const std::string& skill : skills) {
        stepSkill->addItem(toQString(skill));
    }
    // A name missing from the new list gives -1, which max() turns into 0, the first entry.
    stepSkill->setCurrentIndex(std::max(0, stepSkill->findText(picked)));
}

// Refills a menu while keeping the choice by id, so the entries may be renamed or reordered. A
// picked id that is gone falls back to the first entry.
void RoutinePage::showNamedChoices(QComboBox* box, const std::vector<NamedChoice>& choices)
{
    const QVariant picked = box->currentData();
    const QSignalBlocker blocker(box);
    box->clear();
    for (const NamedChoice& choice : choices) {
        box->addItem(toQString(choice.name), QVariant::fromValue(choice.id));
    }
    // On an empty menu index 0 does not exist and the current index stays -1, which input() reads
    // as no choice and which lets stepMonster show its placeholder.
    box->setCurrentIndex(picked.isValid() ? std::max(0, box->findData(picked)) : 0);
}

// Rebuilds all rows from the view's current values, so it can run after a change in any one of
// them. The selection is kept by row number; move() and the remove button correct it after their
// own edits.
void RoutinePage::showSteps()
{
    const std::vector<RoutineStep>& steps = m_view.routine.get().steps;
    const std::vector<StepState>& states = m_view.steps.get();
    const int running = m_view.runningStep.get();
    const int selected = stepList->currentRow();
    // Keeps clearing and refilling from being announced as changes of the current row.
    const QSignalBlocker blocker(stepList);
    stepList->clear();
    for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
        // Steps and states are separate values and can differ in length between two updates. With
        // 3 steps and 2 states, the last row uses a default StepState.
        const StepState state = i < static_cast<int>(states.size()) ? states[i] : StepState{};
        // Given the list as parent, the item adds itself to the end and belongs to the list;
        // clear() deletes it on the next redraw.
        auto* item = new QListWidgetItem(toQString(stepRowText(i, steps[i], state)), stepList);
        if (!steps[i].off.empty()) {
            item->setForeground(QColor(0x90, 0x90, 0x90));
        }
        if (i == running) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
            item->setBackground(QColor(0xFF, 0xF0, 0xB8));
        }
    }
    // Clamped because the list may have become shorter: row 4 with 3 steps left becomes row 2.
    // With no earlier selection, none is made.
    if (selected >= 0 && stepList->count() > 0) {
        stepList->setCurrentRow(std::min(selected, stepList->count() - 1));
    }
    // Done after the selection is restored, so that the running step is the one left in view. A
    // negative or too large index marks and scrolls nothing.
    if (running >= 0 && running < stepList->count()) {
        stepList->scrollToItem(stepList->item(running));
    }
}

// Editing and running exclude each other. Disabling stepEditor disables the controls inside it,
// and enabling it again leaves those that showKind() disabled as they were.
void RoutinePage::showRunning(bool running)
{
    for (QWidget* control : std::initializer_list<QWidget*>{stepEditor, removeStepButton, moveUpButton, moveDownButton,
                                                            endingBox, startRoutineButton}) {
        control->setEnabled(!running);
    }
    stopRoutineButton->setEnabled(running);
}

// Asks for the step to move, then finds out from the routine whether it did. This needs the
// receiver to have changed the routine by the time the emit returns.
void RoutinePage::move(int by)
{
    const int row = stepList->currentRow();
    if (row < 0) {
        return;
    }
    // A copy, because the request may change the steps that the view holds, and the comparison
    // below needs the old order.
    const std::vector<RoutineStep> before = m_view.routine.get().steps;
    emit m_view.events.moveRequested(row, by);
    // The selection follows the step when it moved.
    const std::vector<RoutineStep>& after = m_view.routine.get().steps;
    // Moving row 2 up gives target 1, which is selected only if after[1] equals before[2]. A
    // refused move leaves both lists equal and the selection where it was.
    const int target = row + by;
    if (after != before && target >= 0 && target < static_cast<int>(after.size()) && after[target] == before[row]) {
        stepList->setCurrentRow(target);
    }
}

} // namespace tavrel
