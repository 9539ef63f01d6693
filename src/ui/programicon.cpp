#include "ui/programicon.h"

#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>

#include <array>

namespace tavrel {

namespace {

QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);

    // Disc: the skin's blue, lit from the top left, with a dark rim that keeps it apart from light
    // and dark panels alike.
    QRadialGradient light(QPointF(24, 20), 44);
    light.setColorAt(0, QColor(0x6c, 0xa4, 0xe8));
    light.setColorAt(1, QColor(0x1e, 0x56, 0xa8));
    painter.setPen(QPen(QColor(0x12, 0x30, 0x60), 2.5));
    painter.setBrush(light);
    painter.drawEllipse(QRectF(2, 2, 60, 60));

    // Paw: one pad and four toes.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(19, 31, 26, 21));
    constexpr std::array<QRectF, 4> kToes{QRectF(11, 22, 10, 13), QRectF(20, 12, 10, 14), QRectF(34, 12, 10, 14),
                                          QRectF(43, 22, 10, 13)};
    for (const QRectF& toe : kToes) {
        painter.drawEllipse(toe);
    }
    return pixmap;
}

} // namespace

QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 22, 32, 48, 64}) {
        icon.addPixmap(drawIcon(size));
    }
    return icon;
}

} // namespace tavrel
