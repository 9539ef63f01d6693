#pragma once

#include "core/job.h"
#include "core/observable.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

class QAbstractButton;
class QLabel;

namespace tavrel {

class RollUpMenu;

// Renders `value` in `widget` now and after every change. The widget is the connection's
// context, so rendering stops when the widget goes.
template <class T, class Widget, class Render> void bindValue(const Value<T>& value, Widget* widget, Render render)
{
    render(widget, value.get());
    QObject::connect(value.notifier(), &Notifier::changed, widget,
                     [&value, widget, render] { render(widget, value.get()); });
}

// Renders what `compute` makes of an owner's state in `widget` now and after each `signal` of the
// owner that changes it; a result equal to the one shown is not rendered again. The widget is the
// connection's context.
template <class Owner, class Signal, class Widget, class Compute, class Render>
void bindDerived(const Owner* owner, Signal signal, Widget* widget, Compute compute, Render render)
{
    using Shown = std::decay_t<decltype(compute())>;
    auto shown = std::make_shared<Shown>(compute());
    render(widget, *shown);
    QObject::connect(owner, signal, widget, [shown, widget, compute, render] {
        Shown now = compute();
        if (now == *shown) {
            return;
        }
        *shown = std::move(now);
        render(widget, *shown);
    });
}

// Common renderings.
void renderText(QLabel* label, const std::string& text);
void renderVisible(QWidget* widget, bool visible);
void renderEnabled(QWidget* widget, bool enabled);
// "开   始" while Idle or Stopping, "停   止" while Running; disabled while Stopping.
void renderJobState(QAbstractButton* button, JobState state);
QString jobStateCaption(JobState state);
// A job's start button: shows the job's state now and after every change, and hands the player's
// click to `clicked`. The button is the connections' context.
void bindJobButton(QAbstractButton* button, Job& job, std::function<void()> clicked);

// Both ways: the state's entries and selection show in the menu, and a pick in the menu is a pick
// of the state.
void bindMenu(MenuState& state, RollUpMenu* menu);

} // namespace tavrel
