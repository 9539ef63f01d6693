/*
 * Creates the group boxes, labels, push buttons and roll-up menus of the pages through make, which
 * parents, names and places each one, and adds the few properties that suit the kind.
 */
#include "ui/controlfactory.h"

#include "ui/rollupmenu.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace tavrel {

QGroupBox* group(QWidget* parent, const char* name, QRect rect, const char* title)
{
    auto* box = make<QGroupBox>(parent, name, rect);
    box->setTitle(QString::fromUtf8(title));
    return box;
}

QLabel* label(QWidget* parent, const char* name, QRect rect, const char* text)
{
    auto* widget = make<QLabel>(parent, name, rect);
    // Qt's default format guesses from the content, so a text such as <b>x</b> would lose its
    // tags.
    widget->setTextFormat(Qt::PlainText);
    widget->setText(QString::fromUtf8(text));
    return widget;
}

QPushButton* button(QWidget* parent, const char* name, QRect rect, const char* text)
{
    auto* widget = make<QPushButton>(parent, name, rect);
    widget->setText(QString::fromUtf8(text));
    widget->setAutoDefault(false);
    return widget;
}

RollUpMenu* menu(QWidget* parent, const char* name, QRect rect)
{
    return make<RollUpMenu>(parent, name, rect);
}

} // namespace tavrel
