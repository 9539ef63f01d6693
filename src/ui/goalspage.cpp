/*
 * Shows the stop rules and the estimate held by the view, and sends what the player entered back
 * as one request. The constructor builds both panels, gives the apply button and Enter in the
 * edits the same action, and then binds the view's values to the show methods. Input leaves as
 * text and check marks through input(); applied settings come back as numbers and overwrite the
 * controls. The view is held by reference and must outlive the page.
 */
#include "ui/goalspage.h"

#include "core/gbk.h"
#include "ui/bind.h"
#include "ui/controlfactory.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tavrel {

namespace {

QCheckBox* checkBox(QWidget* parent, const char* name, QRect rect, const char* text)
{
    auto* box = make<QCheckBox>(parent, name, rect);
    box->setText(QString::fromUtf8(text));
    return box;
}

QLineEdit* lineEdit(QWidget* parent, const char* name, QRect rect, const char* placeholder)
{
    auto* line = make<QLineEdit>(parent, name, rect);
    line->setPlaceholderText(QString::fromUtf8(placeholder));
    line->setAlignment(Qt::AlignCenter);
    // Limits the length only; letters are accepted here and reach the request as typed.
    line->setMaxLength(8);
    return line;
}

// A caption and its figure on one row of the estimate panel.
QLabel* figureRow(QWidget* parent, const char* name, int y, const char* caption)
{
    // The caption is not kept, since its parent owns it and nothing changes it later; the caller
    // gets only the figure.
    label(parent, "", {12, y, 96, 20}, caption)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label(parent, name, {112, y, 262, 20});
}

QString textOrDash(const std::string& text)
{
    return text.empty() ? QStringLiteral("—") : toQString(text);
}

QString numberText(int value)
{
    // Zero or less gives an empty text, which makes the edit show its placeholder again.
    return value > 0 ? QString::number(value) : QString();
}

// Formats minutes as hours and two-digit minutes. With hoursFirst the value is a duration: 150
// gives "2:30", 5 gives "0:05", and zero or less gives an empty text. Without it the value is a
// time of day with two-digit hours: 1410 gives "23:30" and 0 gives "00:00".
QString minutesText(int minutes, bool hoursFirst)
{
    if (minutes <= 0 && hoursFirst) {
        return QString();
    }
    const QString hours =
        hoursFirst ? QString::number(minutes / 60) : QStringLiteral("%1").arg(minutes / 60, 2, 10, QChar('0'));
    return hours + ':' + QStringLiteral("%1").arg(minutes % 60, 2, 10, QChar('0'));
}

} // namespace

GoalsPage::GoalsPage(GoalsView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("goalsPage"));
    setGeometry(0, 0, 797, 340);

    rulesGroup = group(this, "rulesGroup", {16, 8, 372, 206}, "停止条件（先到先停）");
    ruleRow(26, {&levelBox, "levelBox", "首位宠物达到"}, {&levelEdit, "levelEdit", "1-100"}, "级");
    ruleRow(56, {&countBox, "countBox", "本次运行满"}, {&countEdit, "countEdit", "次数"}, "次（战斗/代刷/刷学分）");
    ruleRow(86, {&elapsedBox, "elapsedBox", "运行时间满"}, {&elapsedEdit, "elapsedEdit", "2:30"}, "时:分");
    ruleRow(116, {&clockBox, "clockBox", "时钟到达"}, {&clockEdit, "clockEdit", "23:30"}, "时:分（可跨午夜）");
    endProgramBox = checkBox(rulesGroup, "endProgramBox", {14, 146, 300, 24}, "停止后结束程序");
    refusalLabel = label(rulesGroup, "refusalLabel", {14, 172, 348, 28});
    refusalLabel->setWordWrap(true);
    QPalette warning = refusalLabel->palette();
    warning.setColor(QPalette::WindowText, QColor(0xC0, 0x10, 0x10));
    refusalLabel->setPalette(warning);

    rulesStateLabel = label(this, "rulesStateLabel", {20, 220, 368, 40});
    rulesStateLabel->setWordWrap(true);

    etaGroup = group(this, "etaGroup", {400, 8, 389, 252}, "预计");
    etaJob = figureRow(etaGroup, "etaJob", 24, "任务：");
    etaLead = figureRow(etaGroup, "etaLead", 46, "首位宠物：");
    etaPerBattle = figureRow(etaGroup, "etaPerBattle", 68, "每场经验：");
    etaPerHour = figureRow(etaGroup, "etaPerHour", 90, "每小时经验：");
    etaBattlesLeft = figureRow(etaGroup, "etaBattlesLeft", 112, "还需战斗：");
    etaTimeLeft = figureRow(etaGroup, "etaTimeLeft", 134, "还需时间：");
    etaArrival = label(etaGroup, "etaArrival", {12, 158, 362, 24});
    etaArrival->setAlignment(Qt::AlignCenter);
    etaArrival->setFont(songTi(16, true));
    etaAwardsPerHour = figureRow(etaGroup, "etaAwardsPerHour", 190, "每小时奖励：");
    etaTotalsPerHour = figureRow(etaGroup, "etaTotalsPerHour", 212, "每小时累计：");

    applyButton = make<QPushButton>(this, "applyButton", {313, 283, 176, 32});
    applyButton->setText(QStringLiteral("应   用"));
    applyButton->setAutoDefault(false);

    // Reads the controls when triggered, not when connected. Enter in one edit therefore sends all
    // the rules, not just the one on its row.
    const auto apply = [this] { emit m_view.events.applyRequested(input()); };
    connect(applyButton, &QPushButton::clicked, this, apply);
    for (QLineEdit* line : {levelEdit, countEdit, elapsedEdit, clockEdit}) {
        connect(line, &QLineEdit::returnPressed, this, apply);
    }

    // The bindings come after the last control is built, because their handlers write to the
    // controls.
    bindValue(m_view.applied, this, [](GoalsPage* page, const GoalSettings& settings) { page->showApplied(settings); });
    // The refusal's text and its field are separate values that change one after the other. A
    // change of either runs showRefusal, which reads both afresh, so the later change leaves text
    // and mark in step.
    bindValue(m_view.refusal, this, [](GoalsPage* page, const std::string&) { page->showRefusal(); });
    bindValue(m_view.refusedField, this, [](GoalsPage* page, GoalField) { page->showRefusal(); });
    bindValue(m_view.rulesState, rulesStateLabel, renderText);
    bindValue(m_view.eta, this, [](GoalsPage* page, const EtaTexts& texts) { page->showEta(texts); });
}

// Stores the new controls through the member addresses it is given, so one call sets a pair such
// as levelBox and levelEdit. rulesGroup must exist before the first call, as it is the parent. On
// each row the box ends at x 138, the edit runs from 142 to 206 and the unit starts at 212.
void GoalsPage::ruleRow(int y, RuleBox box, RuleEdit edit, const char* unit)
{
    *box.control = checkBox(rulesGroup, box.name, {14, y, 124, 24}, box.caption);
    *edit.control = lineEdit(rulesGroup, edit.name, {142, y, 64, 24}, edit.placeholder);
    label(rulesGroup, "", {212, y, 150, 24}, unit);
}

// Takes the text of a rule even when its box is not ticked, so a value entered for a rule that is
// off travels along with the request.
GoalInput GoalsPage::input() const
{
    GoalInput input;
    input.levelOn = levelBox->isChecked();
    input.level = fromQString(levelEdit->text());
    input.countOn = countBox->isChecked();
    input.count = fromQString(countEdit->text());
    input.elapsedOn = elapsedBox->isChecked();
    input.elapsed = fromQString(elapsedEdit->text());
    input.clockOn = clockBox->isChecked();
    input.clock = fromQString(clockEdit->text());
    input.endProgram = endProgramBox->isChecked();
    return input;
}

// Replaces whatever the controls hold, including text typed but not yet applied. A rule that is
// off still shows its stored value: level 50 with levelOn false gives an empty box beside "50".
void GoalsPage::showApplied(const GoalSettings& settings)
{
    levelBox->setChecked(settings.levelOn);
    levelEdit->setText(numberText(settings.level));
    countBox->setChecked(settings.countOn);
    countEdit->setText(numberText(settings.count));
    elapsedBox->setChecked(settings.elapsedOn);
    elapsedEdit->setText(minutesText(settings.elapsedMinutes, true));
    clockBox->setChecked(settings.clockOn);
    // Minute 0 is midnight, but it is also what a rule without a time holds. It shows as "00:00"
    // only while the rule is on; any later minute shows either way.
    clockEdit->setText(settings.clockOn || settings.clockMinute > 0 ? minutesText(settings.clockMinute, false)
                                                                    : QString());
    endProgramBox->setChecked(settings.endProgram);
}

// Gives null for GoalField::None, which the caller has to check. Without a default label, a
// compiler that warns about switches can point out a newly added field.
QLineEdit* GoalsPage::edit(GoalField field) const
{
    switch (field) {
    case GoalField::Level:
        return levelEdit;
    case GoalField::Count:
        return countEdit;
    case GoalField::Elapsed:
        return elapsedEdit;
    case GoalField::Clock:
        return clockEdit;
    case GoalField::None:
        break;
    }
    return nullptr;
}

void GoalsPage::showRefusal()
{
    refusalLabel->setText(toQString(m_view.refusal.get()));
    // Every mark is removed first, because the refusal may have moved to another field or ended;
    // with None no edit is marked again.
    for (QLineEdit* line : {levelEdit, countEdit, elapsedEdit, clockEdit}) {
        line->setStyleSheet(QString());
    }
    // The refused control keeps what the player typed, marked and selected, ready to be put right.
    if (QLineEdit* line = edit(m_view.refusedField.get())) {
        line->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #c01010; }"));
        line->setFocus();
        line->selectAll();
    }
}

void GoalsPage::showEta(const EtaTexts& texts)
{
    etaJob->setText(textOrDash(texts.job));
    etaLead->setText(textOrDash(texts.lead));
    etaPerBattle->setText(textOrDash(texts.perBattle));
    etaPerHour->setText(textOrDash(texts.perHour));
    etaBattlesLeft->setText(textOrDash(texts.battlesLeft));
    etaTimeLeft->setText(textOrDash(texts.timeLeft));
    // This line has no caption beside it, so an empty text leaves it blank instead of showing a
    // dash.
    etaArrival->setText(toQString(texts.arrival));
    etaAwardsPerHour->setText(textOrDash(texts.awardsPerHour));
    etaTotalsPerHour->setText(textOrDash(texts.totalsPerHour));
}

} // namespace tavrel
