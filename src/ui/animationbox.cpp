#include "ui/animationbox.h"

#include <QPainter>

namespace tavrel {

AnimationBox::AnimationBox(QWidget* parent) : QWidget(parent)
{
}

void AnimationBox::addObject(const QImage& image)
{
    m_objects.push_back(image);
    update();
}

void AnimationBox::clear()
{
    m_objects.clear();
    update();
}

void AnimationBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (const auto& image : m_objects) {
        if (!image.isNull()) {
            painter.drawImage(QPoint(0, 0), image);
        }
    }
}

} // namespace tavrel
