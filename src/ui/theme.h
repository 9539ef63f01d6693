#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace tavrel {

// The one look of every window: a base palette adjusted by hue (degrees, -180..180), saturation
// and brightness (both -100..100). Saturation -100 turns every colour grey; brightness -100 is
// black and +100 white; 0 leaves a component as it is.
QColor adjustColor(const QColor& color, int hue, int saturation, int brightness);
QPalette adjustPalette(const QPalette& palette, int hue, int saturation, int brightness);
// The palette the adjustment starts from.
QPalette basePalette();
// Sets the style, the adjusted palette and the designed default face ("宋体", 12 pixels)
// application-wide, so every window takes them.
void attachTheme(int hue, int saturation, int brightness);
// The look of every window of the program, in each of its processes: the base palette without its
// colour, and the program's icon.
void attachProgramLook();

// The "宋体" face at a pixel size; where that face is missing a CJK face stands in.
QFont songTi(int pixelSize, bool bold = false);

} // namespace tavrel
