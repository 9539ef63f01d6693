#include "ui/transparentlabel.h"

namespace tavrel {

TransparentLabel::TransparentLabel(QWidget* parent) : QLabel(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

} // namespace tavrel
