/*
 * Paints a picture inside a frame and reports left presses. The setters store their value and ask
 * for a repaint. paintEvent() then draws the frame first and the picture after it, through
 * drawFitted(), within the area the frame leaves free.
 */
#include "ui/picturebox.h"

#include <QMouseEvent>
#include <QPainter>

namespace tavrel {

PictureBox::PictureBox(QWidget* parent) : QFrame(parent)
{
    setBorderStyle(0);
}

void PictureBox::setBorderStyle(int style)
{
    m_borderStyle = style;
    switch (style) {
    case kBorderFramed:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(3);
        break;
    case kBorderSingle:
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        break;
    default:
        setFrameStyle(QFrame::NoFrame);
        break;
    }
    update();
}

void PictureBox::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_image.isNull()) {
        return;
    }
    QPainter painter(this);
    drawFitted(painter, contentsRect(), m_image);
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        emit pressed();
    }
    QFrame::mousePressEvent(event);
}

QImage pictureImage(std::string_view bytes)
{
    // fromRawData() wraps the bytes without copying; they need to live only until fromData() has
    // decoded them in this call.
    return QImage::fromData(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void drawFitted(QPainter& painter, const QRect& area, const QImage& image)
{
    QSize size = image.size();
    if (size.width() > area.width() || size.height() > area.height()) {
        // A 200x100 image in an 88x88 area becomes 88x44 and starts 22 pixels below the top.
        size.scale(area.size(), Qt::KeepAspectRatio);
    }
    const QRect target(area.left() + (area.width() - size.width()) / 2,
                       area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}

} // namespace tavrel
