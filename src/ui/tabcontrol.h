#pragma once

#include <QTabWidget>

namespace tavrel {

// A stack of pages, one shown at a time, whose page headers can be hidden.
class TabControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent = nullptr);

    bool headersHidden() const;
    void setHeadersHidden(bool hidden);
};

} // namespace tavrel
