/*
 * Checks the colour arithmetic on single colours, then its effect on the palette of a real widget,
 * and last the font. The adjustment takes a hue turn in degrees and saturation and brightness in
 * percent. attachTheme acts beyond the call, so a window made afterwards takes up the grey
 * palette.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(Theme, AdjustmentIsAFunctionOfHueSaturationAndBrightness)
{
    const QColor blue = QColor::fromHsl(210, 180, 120);
    EXPECT_EQ(adjustColor(blue, 0, 0, 0).rgba(), blue.toRgb().rgba());

    const QColor grey = adjustColor(blue, 0, -100, 0);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    EXPECT_EQ(grey.lightness(), blue.lightness());

    // Saturation scales in proportion: 180 at -50 gives 90, with the hue untouched.
    const QColor half = adjustColor(blue, 0, -50, 0);
    EXPECT_EQ(half.hslSaturation(), 90);
    EXPECT_EQ(half.hslHue(), 210);

    const QColor turned = adjustColor(blue, 90, 0, 0);
    EXPECT_EQ(turned.hslHue(), 300);
    // Hue wraps round the circle: 210 - 240 = -30, which is 330.
    EXPECT_EQ(adjustColor(blue, -240, 0, 0).hslHue(), 330);

    // Brightness reaches black and white at its ends, and -50 halves 120 to 60.
    EXPECT_EQ(adjustColor(blue, 0, 0, -100).lightness(), 0);
    EXPECT_EQ(adjustColor(blue, 0, 0, 100).lightness(), 255);
    EXPECT_EQ(adjustColor(blue, 0, 0, -50).lightness(), 60);
    EXPECT_EQ(adjustColor(blue, 0, 100, 0).hslSaturation(), 255);

    const QColor translucent = QColor::fromHsl(10, 100, 100, 77);
    EXPECT_EQ(adjustColor(translucent, 0, -100, 0).alpha(), 77);
}

TEST(Theme, AttachedThemeIsANeutralGreyForEveryWindow)
{
    attachTheme(0, -100, 0);
    QWidget window;
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base, QPalette::Highlight, QPalette::Text}) {
        const QColor c = window.palette().color(role);
        EXPECT_EQ(c.red(), c.green()) << role;
        EXPECT_EQ(c.green(), c.blue()) << role;
    }
    // The base palette itself has colour; the attach settings take it away.
    const QColor base = basePalette().color(QPalette::Window);
    EXPECT_NE(base.red(), base.blue());
    // Taking the colour away must leave the lightness, or contrasts in the palette would change.
    EXPECT_EQ(window.palette().color(QPalette::Window).lightness(), base.lightness());
}

TEST(Theme, SongTiFallsBackToAFaceWithChineseGlyphs)
{
    const QFont font = songTi(16, true);
    EXPECT_EQ(font.pixelSize(), 16);
    EXPECT_TRUE(font.bold());
    // Tests for a Chinese glyph, not a family name, so a substitute face passes.
    EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0x7248))); // 版
}

} // namespace
} // namespace tavrel
