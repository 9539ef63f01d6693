/*
 * Places its labels by hand instead of through a Qt layout, so every resize has to run the
 * placement again.
 */
#include "ui/statusbar.h"

#include <QLabel>

namespace tavrel {

StatusBar::StatusBar(QWidget* parent) : QWidget(parent)
{
    for (auto& part : m_parts) {
        part = new QLabel(this);
        part->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Text that looks like markup is shown literally, not rendered as rich text.
        part->setTextFormat(Qt::PlainText);
        part->setIndent(2);
    }
    placeParts();
}

QString StatusBar::partText(int part) const
{
    if (part < 0 || part >= partCount()) {
        return {};
    }
    return m_parts[static_cast<size_t>(part)]->text();
}

void StatusBar::setPartText(int part, const QString& text)
{
    if (part < 0 || part >= partCount()) {
        return;
    }
    m_parts[static_cast<size_t>(part)]->setText(text);
}

QRect StatusBar::partRect(int part) const
{
    if (part < 0 || part >= partCount()) {
        return {};
    }
    return m_parts[static_cast<size_t>(part)]->geometry();
}

void StatusBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeParts();
}

void StatusBar::placeParts()
{
    // The parts start at 0, 60 and 820 and end at 880; only their height follows the bar, so a
    // narrower bar cuts off the right end.
    int left = 0;
    for (size_t i = 0; i < m_parts.size(); ++i) {
        m_parts[i]->setGeometry(left, 0, kPartWidths[i], height());
        left += kPartWidths[i];
    }
}

} // namespace tavrel
