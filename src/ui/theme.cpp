/*
 * Builds one application-wide look from a fixed palette, a style and a font. attachProgramLook
 * passes fixed amounts to attachTheme, which sends the base palette through adjustPalette, where
 * adjustColor shifts each colour in HSL space. The font goes through songTi, which first makes
 * sure the substitute faces are registered.
 */
#include "ui/theme.h"

#include "ui/programicon.h"

#include <QApplication>
#include <QStyleFactory>

#include <algorithm>
#include <mutex>

namespace tavrel {

namespace {

// Moves a component towards 0 (negative amount) or towards `top` (positive), in percent.
int scaleComponent(int value, int amount, int top)
{
    // The clamp keeps a value that starts in 0..top inside that range. With top 255, 200 at -25
    // gives 200 * 75 / 100 = 150, and 200 at 50 gives 200 + 55 * 50 / 100 = 227, the fraction
    // dropped.
    amount = std::clamp(amount, -100, 100);
    if (amount < 0) {
        return value * (100 + amount) / 100;
    }
    return value + (top - value) * amount / 100;
}

void installFontSubstitutes()
{
    // Both attachTheme and songTi come through here, in whichever order callers use them; the flag
    // lets the first one register the faces. They are listed in order of preference.
    static std::once_flag once;
    std::call_once(once, [] {
        QFont::insertSubstitutions(QStringLiteral("宋体"),
                                   {QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                    QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN")});
    });
}

} // namespace

QColor adjustColor(const QColor& color, int hue, int saturation, int brightness)
{
    const QColor hsl = color.toHsl();
    int h = hsl.hslHue(); // -1 for achromatic colours: no hue to turn
    if (h >= 0) {
        // The remainder of a negative number is negative in C++, so 360 is added before the second
        // one. Hue 20 turned by -50 gives -30, then 330.
        h = ((h + hue) % 360 + 360) % 360;
    }
    const int s = scaleComponent(hsl.hslSaturation(), saturation, 255);
    const int l = scaleComponent(hsl.lightness(), brightness, 255);
    // A hue of -1 marks a grey. If a colour without a hue is given saturation, it needs a real
    // one, and max picks 0, which is red.
    QColor result = QColor::fromHsl(s == 0 ? -1 : std::max(h, 0), s, l, hsl.alpha());
    return result.toRgb();
}

QPalette adjustPalette(const QPalette& palette, int hue, int saturation, int brightness)
{
    QPalette result = palette;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        const auto g = static_cast<QPalette::ColorGroup>(group);
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            // NoRole lies in the middle of the enum, with the tooltip roles after it, so the loop
            // skips it and goes on.
            if (r == QPalette::NoRole) {
                continue;
            }
            result.setColor(g, r, adjustColor(palette.color(g, r), hue, saturation, brightness));
        }
    }
    return result;
}

QPalette basePalette()
{
    // A cool blue skin; the attach settings take its colour away.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xd4, 0xe2, 0xf4));
    p.setColor(QPalette::WindowText, QColor(0x10, 0x20, 0x3a));
    p.setColor(QPalette::Base, QColor(0xfa, 0xfc, 0xff));
    p.setColor(QPalette::AlternateBase, QColor(0xe6, 0xee, 0xf9));
    p.setColor(QPalette::Text, QColor(0x10, 0x20, 0x3a));
    p.setColor(QPalette::PlaceholderText, QColor(0x70, 0x80, 0x98));
    p.setColor(QPalette::Button, QColor(0xc6, 0xd8, 0xf0));
    p.setColor(QPalette::ButtonText, QColor(0x10, 0x20, 0x3a));
    p.setColor(QPalette::BrightText, QColor(0xff, 0xff, 0xff));
    p.setColor(QPalette::Light, QColor(0xf4, 0xf8, 0xfe));
    p.setColor(QPalette::Midlight, QColor(0xe0, 0xea, 0xf8));
    p.setColor(QPalette::Mid, QColor(0x96, 0xac, 0xcc));
    p.setColor(QPalette::Dark, QColor(0x6a, 0x80, 0xa4));
    p.setColor(QPalette::Shadow, QColor(0x30, 0x3c, 0x50));
    p.setColor(QPalette::Highlight, QColor(0x3a, 0x78, 0xc8));
    p.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    p.setColor(QPalette::Link, QColor(0x1a, 0x5c, 0xc0));
    p.setColor(QPalette::LinkVisited, QColor(0x5a, 0x3c, 0xa0));
    p.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe0));
    p.setColor(QPalette::ToolTipText, QColor(0x10, 0x10, 0x10));
    // The two-argument setColor writes a role for all groups, so these disabled colours must be
    // set after the general ones or they would be overwritten.
    const QColor disabledText(0x80, 0x8c, 0x9c);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    return p;
}

void attachTheme(int hue, int saturation, int brightness)
{
    installFontSubstitutes();
    // An unknown style name gives null, and the current style then stays. The application takes
    // ownership of the style it is given.
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QApplication::setPalette(adjustPalette(basePalette(), hue, saturation, brightness));
    // The windows are laid out for the designed system face, "宋体" at 12 pixels.
    QApplication::setFont(songTi(12));
}

void attachProgramLook()
{
    constexpr int kHue = 0;
    // At -100 every saturation becomes 0 while lightness stays: the window colour d4e2f4 has
    // lightness (244 + 212) / 2 = 228 and turns into the grey e4e4e4.
    constexpr int kSaturation = -100;
    constexpr int kBrightness = 0;
    attachTheme(kHue, kSaturation, kBrightness);
    QApplication::setWindowIcon(programIcon());
}

QFont songTi(int pixelSize, bool bold)
{
    installFontSubstitutes();
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace tavrel
