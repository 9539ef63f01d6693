#include "ui/controlfactory.h"

#include <QGroupBox>
#include <QLabel>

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
    widget->setTextFormat(Qt::PlainText);
    widget->setText(QString::fromUtf8(text));
    return widget;
}

} // namespace tavrel
