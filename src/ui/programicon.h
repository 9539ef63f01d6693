#pragma once

#include <QIcon>

namespace tavrel {

// The program's icon, drawn at start: a white paw on a blue disc, in the sizes a tray and a
// title bar ask for.
QIcon programIcon();

} // namespace tavrel
