/*
 * Paints the label's text itself, line by line and without wrapping, in place of QLabel's own
 * painting.
 */
#include "ui/transparentlabel.h"

#include <QPainter>

#include <algorithm>

namespace tavrel {

TransparentLabel::TransparentLabel(QWidget* parent) : QLabel(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TransparentLabel::paintEvent(QPaintEvent*)
{
    const QStringList lines = text().split('\n');
    const QFontMetrics metrics(font());
    const QRect area = contentsRect();
    // split returns at least one line, so the division is defined. Six lines in 72 pixels get at
    // most 12 each; the lower bound of 1 covers a box with no height.
    const int step = std::max(1, std::min(metrics.lineSpacing(), area.height() / static_cast<int>(lines.size())));
    // Each line's glyphs centred in its step.
    const int baseline = (step + metrics.ascent() - metrics.descent()) / 2;
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    for (int i = 0; i < lines.size(); ++i) {
        painter.drawText(area.left(), area.top() + i * step + baseline, lines[i]);
    }
}

} // namespace tavrel
