#pragma once

#include <QLabel>

namespace tavrel {

// Multi-line static text drawn straight onto whatever lies beneath it. When the face's own line
// spacing would push lines out of the box, the lines are drawn closer together so that every line
// of the designed text stays visible.
class TransparentLabel : public QLabel {
    Q_OBJECT
public:
    explicit TransparentLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tavrel
