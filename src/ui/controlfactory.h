#pragma once

#include <QRect>
#include <QWidget>

class QGroupBox;
class QLabel;

namespace tavrel {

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

} // namespace tavrel
