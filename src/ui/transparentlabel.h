#pragma once

#include <QLabel>

namespace tavrel {

// Multi-line static text drawn straight onto whatever lies beneath it.
class TransparentLabel : public QLabel {
    Q_OBJECT
public:
    explicit TransparentLabel(QWidget* parent = nullptr);
};

} // namespace tavrel
