/*
 * Puts program state into widgets and carries clicks and picks back to it. The small render
 * functions can be handed to the binding templates, while bindJobButton and bindMenu first show
 * the current state and then connect, so a widget is right before any signal arrives.
 */
#include "ui/bind.h"

#include "core/gbk.h"
#include "ui/rollupmenu.h"

#include <QAbstractButton>
#include <QLabel>

#include <memory>

namespace tavrel {

void renderText(QLabel* label, const std::string& text)
{
    label->setText(toQString(text));
}

void renderVisible(QWidget* widget, bool visible)
{
    widget->setVisible(visible);
}

void renderEnabled(QWidget* widget, bool enabled)
{
    widget->setEnabled(enabled);
}

QString jobStateCaption(JobState state)
{
    return state == JobState::Running ? QStringLiteral("停   止") : QStringLiteral("开   始");
}

void renderJobState(QAbstractButton* button, JobState state)
{
    button->setText(jobStateCaption(state));
    button->setEnabled(state != JobState::Stopping);
}

void bindJobButton(QAbstractButton* button, Job& job, std::function<void()> clicked)
{
    renderJobState(button, job.state());
    QObject::connect(&job, &Job::stateChanged, button, [button](JobState state) { renderJobState(button, state); });
    // The lambda drops the signal's checked argument. `clicked` must hold a function, since
    // calling an empty std::function throws.
    QObject::connect(button, &QAbstractButton::clicked, button, [clicked = std::move(clicked)] { clicked(); });
}

void bindMenu(MenuState& state, RollUpMenu* menu)
{
    QStringList texts;
    for (int i = 0; i < state.count(); ++i) {
        texts << toQString(state.entry(i));
    }
    // The number of entries is taken once, here; later signals rewrite single texts. The selection
    // follows the entries because it refers to one of them.
    menu->setEntries(texts);
    menu->setSelection(state.selection());
    QObject::connect(&state, &MenuState::entryChanged, menu,
                     [&state, menu](int index) { menu->setEntryText(index, toQString(state.entry(index))); });
    QObject::connect(&state, &MenuState::selectionChanged, menu,
                     [&state, menu] { menu->setSelection(state.selection()); });
    QObject::connect(menu, &RollUpMenu::entryPicked, &state, [&state](int index) { state.pick(index); });
}

} // namespace tavrel
