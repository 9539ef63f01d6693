#include "ui/tabcontrol.h"

#include <QTabBar>

namespace tavrel {

TabControl::TabControl(QWidget* parent) : QTabWidget(parent)
{
    // No pane frame: with the headers hidden a page fills the whole control.
    setDocumentMode(true);
}

bool TabControl::headersHidden() const
{
    return tabBar()->isHidden();
}

void TabControl::setHeadersHidden(bool hidden)
{
    tabBar()->setHidden(hidden);
}

} // namespace tavrel
