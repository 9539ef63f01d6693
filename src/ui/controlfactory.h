#pragma once

#include <QRect>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;

namespace tavrel {

class RollUpMenu;

// A control of kind W at a rectangle of its parent, named for tests and style sheets.
template <class W> W* make(QWidget* parent, const char* name, QRect rect)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(rect);
    return widget;
}

QGroupBox* group(QWidget* parent, const char* name, QRect rect, const char* title = "");
// Texts from the game server are shown as they are, never as markup.
QLabel* label(QWidget* parent, const char* name, QRect rect, const char* text = "");
// A button that never takes Enter as the default button.
QPushButton* button(QWidget* parent, const char* name, QRect rect, const char* text = "");
// A roll-up menu at a rectangle; its entries come from the view state.
RollUpMenu* menu(QWidget* parent, const char* name, QRect rect);

} // namespace tavrel
