/*
 * Draws small cartoon pictures in memory and hands them back as PNG bytes. Both public functions
 * build a Canvas, paint overlapping shapes from back to front and finish with its png(). The shape
 * methods all come down to fill(), which puts an inside test to sample points and passes the share
 * of hits to blend(). Paint order therefore matters, as a later shape covers an earlier one.
 * Colours are mostly computed by hsv() from hues derived from the ids, so the same id gives the
 * same picture.
 */
#include "sandbox/pictures.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace tavrel::sandbox::pictures {

namespace {

struct Color {
    std::uint8_t r, g, b, a;
};

// An RGBA canvas with anti-aliased shape filling (4×4 samples per pixel).
class Canvas {
public:
    // Pixels lie row by row, so (x, y) sits at y * width + x; blend() and png() both index by that
    // rule.
    Canvas(int width, int height, Color background)
        : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width * height), background)
    {
    }

    // Paints where `inside` holds, but looks only within the given box, so the box must enclose
    // the whole shape. The box is cut to the canvas, which lets a shape hang over an edge, as the
    // hat in avatarLayer() does with its top at -4. A box that is too large costs time but paints
    // nothing extra, since the test rejects those samples.
    void fill(float x0, float y0, float x1, float y1, Color color, const std::function<bool(float, float)>& inside)
    {
        const int left = std::max(0, static_cast<int>(std::floor(x0)));
        const int top = std::max(0, static_cast<int>(std::floor(y0)));
        const int right = std::min(m_width - 1, static_cast<int>(std::ceil(x1)));
        const int bottom = std::min(m_height - 1, static_cast<int>(std::ceil(y1)));
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy) {
                    for (int sx = 0; sx < 4; ++sx) {
                        // The samples are the centres of a 4×4 grid, at 0.125, 0.375, 0.625 and
                        // 0.875 across the pixel in both directions.
                        hits += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4) ? 1 : 0;
                    }
                }
                // An edge pixel with 8 of its 16 samples inside gets coverage 0.5. Pixels without
                // a hit are left as they were.
                if (hits) {
                    blend(x, y, color, hits / 16.0f);
                }
            }
        }
    }

    // Dividing by the radii turns the ellipse into a unit circle, so neither radius may be zero.
    void ellipse(float cx, float cy, float rx, float ry, Color color)
    {
        fill(cx - rx, cy - ry, cx + rx, cy + ry, color, [=](float x, float y) {
            const float dx = (x - cx) / rx;
            const float dy = (y - cy) / ry;
            return dx * dx + dy * dy <= 1.0f;
        });
    }

    // The radius may be at most half the shorter side: beyond that the lower bound of the clamp
    // would exceed the upper one, which std::clamp does not allow.
    void rect(float x0, float y0, float x1, float y1, Color color, float radius = 0)
    {
        fill(x0, y0, x1, y1, color, [=](float x, float y) {
            if (x < x0 || x > x1 || y < y0 || y > y1) {
                return false;
            }
            // (cx, cy) is the nearest point of the rectangle shrunk by the radius on each side.
            // Along the straight edges the distance to it is within the radius, so only the
            // corners are rounded off. With radius 0 it is the sample itself, and 0 <= 0 keeps
            // everything within the bounds.
            const float cx = std::clamp(x, x0 + radius, x1 - radius);
            const float cy = std::clamp(y, y0 + radius, y1 - radius);
            return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
        });
    }

    void triangle(float ax, float ay, float bx, float by, float cx, float cy, Color color)
    {
        // The sign tells on which side of the line from p to q the point lies; zero means on the
        // line.
        auto side = [](float px, float py, float qx, float qy, float x, float y) {
            return (qx - px) * (y - py) - (qy - py) * (x - px);
        };
        fill(std::min({ax, bx, cx}), std::min({ay, by, cy}), std::max({ax, bx, cx}), std::max({ay, by, cy}), color,
             [=](float x, float y) {
                 const float d1 = side(ax, ay, bx, by, x, y);
                 const float d2 = side(bx, by, cx, cy, x, y);
                 const float d3 = side(cx, cy, ax, ay, x, y);
                 // A point is outside when the three signs are mixed. This accepts corners given
                 // clockwise or anticlockwise, and a zero counts for neither side, so the edges
                 // belong to the triangle.
                 return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
             });
    }

    // A thick segment.
    void line(float ax, float ay, float bx, float by, float width, Color color)
    {
        const float half = width / 2;
        fill(std::min(ax, bx) - half, std::min(ay, by) - half, std::max(ax, bx) + half, std::max(ay, by) + half, color,
             [=](float x, float y) {
                 const float vx = bx - ax;
                 const float vy = by - ay;
                 const float length = vx * vx + vy * vy;
                 // t is the place on the segment nearest to the sample, 0 at a and 1 at b;
                 // `length` is the squared length, as the projection needs. The clamp gives the
                 // line round ends, and a segment of no length becomes a dot instead of a division
                 // by zero.
                 const float t = length > 0 ? std::clamp(((x - ax) * vx + (y - ay) * vy) / length, 0.0f, 1.0f) : 0;
                 const float dx = x - (ax + t * vx);
                 const float dy = y - (ay + t * vy);
                 return dx * dx + dy * dy <= half * half;
             });
    }

    // Decimal digits in a 5×7 dot font, `cell` pixels per dot, centred on (cx, top).
    void number(int value, float cx, float top, float cell, Color color)
    {
        static const std::array<std::array<const char*, 7>, 10> font = {{
            {"01110", "10001", "10011", "10101", "11001", "10001", "01110"},
            {"00100", "01100", "00100", "00100", "00100", "00100", "01110"},
            {"01110", "10001", "00001", "00010", "00100", "01000", "11111"},
            {"11111", "00010", "00100", "00010", "00001", "10001", "01110"},
            {"00010", "00110", "01010", "10010", "11111", "00010", "00010"},
            {"11111", "10000", "11110", "00001", "00001", "10001", "01110"},
            {"00110", "01000", "10000", "11110", "10001", "10001", "01110"},
            {"11111", "00001", "00010", "00100", "01000", "01000", "01000"},
            {"01110", "10001", "10001", "01110", "10001", "10001", "01110"},
            {"01110", "10001", "10001", "01111", "00001", "00010", "01100"},
        }};
        std::string digits = std::to_string(value);
        // Short numbers get leading zeros, 7 becoming 007; numbers of four digits or more just
        // grow wider.
        while (digits.size() < 3) {
            digits.insert(digits.begin(), '0');
        }
        // A digit takes five dots and a gap of one, and the gap after the last is taken off. Three
        // digits at cell 2 make 3 * 6 * 2 - 2 = 34 pixels, so around cx 60 they start at 43.
        const float width = static_cast<float>(digits.size()) * 6 * cell - cell;
        float x = cx - width / 2;
        for (char d : digits) {
            const auto& glyph = font[static_cast<std::size_t>(d - '0')];
            for (int row = 0; row < 7; ++row) {
                for (int col = 0; col < 5; ++col) {
                    if (glyph[static_cast<std::size_t>(row)][col] == '1') {
                        rect(x + col * cell, top + row * cell, x + (col + 1) * cell, top + (row + 1) * cell, color);
                    }
                }
            }
            x += 6 * cell;
        }
    }

    // Encodes the canvas as 8-bit RGBA. An empty string means that libpng could not be set up or
    // reported an error, so callers get a whole file or nothing.
    std::string png() const
    {
        png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = writer ? png_create_info_struct(writer) : nullptr;
        std::string out;
        if (!writer || !info) {
            png_destroy_write_struct(&writer, info ? &info : nullptr);
            return out;
        }
        // libpng reports errors by jumping back here, so this has to come before the calls that
        // write. Whatever was already appended to `out` is dropped.
        if (setjmp(png_jmpbuf(writer))) {
            png_destroy_write_struct(&writer, &info);
            return {};
        }
        // The encoder's output is appended to `out` piece by piece, so `out` must outlive the
        // writer.
        png_set_write_fn(
            writer, &out,
            [](png_structp png, png_bytep data, png_size_t length) {
                static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
            },
            nullptr);
        png_set_IHDR(writer, info, static_cast<png_uint_32>(m_width), static_cast<png_uint_32>(m_height), 8,
                     PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(writer, info);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(m_width) * 4);
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                const Color& c = m_pixels[static_cast<std::size_t>(y * m_width + x)];
                row[static_cast<std::size_t>(x) * 4 + 0] = c.r;
                row[static_cast<std::size_t>(x) * 4 + 1] = c.g;
                row[static_cast<std::size_t>(x) * 4 + 2] = c.b;
                row[static_cast<std::size_t>(x) * 4 + 3] = c.a;
            }
            png_write_row(writer, row.data());
        }
        png_write_end(writer, nullptr);
        png_destroy_write_struct(&writer, &info);
        return out;
    }

private:
    // Lays the colour over the pixel, with alpha stored separately from the colour channels rather
    // than multiplied in. An opaque colour at coverage 0.5 over a clear pixel gives sa 0.5 and oa
    // 0.5: dividing by oa restores the full colour and alpha becomes 128. Without that division
    // the edges of the avatar layers would darken.
    void blend(int x, int y, Color color, float coverage)
    {
        Color& d = m_pixels[static_cast<std::size_t>(y * m_width + x)];
        const float sa = color.a / 255.0f * coverage;
        const float da = d.a / 255.0f;
        const float oa = sa + da * (1 - sa);
        // Both colours are fully transparent; the division by oa below would be by zero.
        if (oa <= 0) {
            return;
        }
        auto mix = [&](std::uint8_t s, std::uint8_t t) {
            return static_cast<std::uint8_t>(std::lround((s * sa + t * da * (1 - sa)) / oa));
        };
        d = {mix(color.r, d.r), mix(color.g, d.g), mix(color.b, d.b), static_cast<std::uint8_t>(std::lround(oa * 255))};
    }

    int m_width;
    int m_height;
    std::vector<Color> m_pixels;
};

// The hue is in degrees, not negative, and wraps at 360; saturation and value run from 0 to 1. For
// hsv(30, 0.6, 0.5) c is 0.3, h is 0.5 and x is 0.15; sector 0 gives (0.3, 0.15, 0), and adding m
// = 0.2 yields (0.5, 0.35, 0.2).
Color hsv(float hue, float saturation, float value, std::uint8_t alpha = 255)
{
    const float c = value * saturation;
    const float h = std::fmod(hue, 360.0f) / 60.0f;
    const float x = c * (1 - std::fabs(std::fmod(h, 2.0f) - 1));
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
    case 0:
        r = c, g = x;
        break;
    case 1:
        r = x, g = c;
        break;
    case 2:
        g = c, b = x;
        break;
    case 3:
        g = x, b = c;
        break;
    case 4:
        r = x, b = c;
        break;
    default:
        r = c, b = x;
        break;
    }
    const float m = value - c;
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return {byte(r + m), byte(g + m), byte(b + m), alpha};
}

constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kInk{40, 32, 48, 255};

} // namespace

std::string petIcon(int species)
{
    // 47 shares no factor with 360, so a hue repeats only after 360 species. Species 3 gets 141,
    // and its background the pale opposite hue 321.
    const float hue = static_cast<float>((species * 47) % 360);
    Canvas canvas(120, 120, hsv(hue + 180, 0.12f, 0.97f));
    const Color body = hsv(hue, 0.65f, 0.9f);
    const Color dark = hsv(hue, 0.75f, 0.6f);
    const Color belly = hsv(hue, 0.25f, 1.0f);
    // Ears or horns by species, so neighbours differ in shape as well as colour.
    if (species % 2 == 0) {
        canvas.triangle(30, 40, 42, 8, 54, 34, dark);
        canvas.triangle(66, 34, 78, 8, 90, 40, dark);
    } else {
        canvas.ellipse(36, 26, 10, 18, dark);
        canvas.ellipse(84, 26, 10, 18, dark);
    }
    // Together with the parity above this gives four shapes, repeating every six species.
    if (species % 3 == 0) {
        canvas.line(88, 70, 110, 50, 8, dark); // tail
    }
    // The body goes over the ears and the inner end of the tail, which hides where they join.
    canvas.ellipse(60, 58, 36, 32, body);
    canvas.ellipse(60, 68, 20, 16, belly);
    canvas.ellipse(46, 50, 8, 9, kWhite);
    canvas.ellipse(74, 50, 8, 9, kWhite);
    canvas.ellipse(48, 52, 4, 5, kInk);
    canvas.ellipse(76, 52, 4, 5, kInk);
    canvas.ellipse(60, 66, 5, 3, dark);
    canvas.ellipse(42, 88, 9, 6, dark);
    canvas.ellipse(78, 88, 9, 6, dark);
    canvas.rect(30, 96, 90, 116, kWhite, 6);
    // Seven rows of 2 pixels reach from 99 to 113, within the white plate that ends at 116.
    canvas.number(species, 60, 99, 2, kInk);
    return canvas.png();
}

// All folders share one canvas size and one set of coordinates, with the head centred on (130,
// 70), so the layers fit when laid over each other unshifted. Moving a body part means moving the
// clothes and features drawn over it too.
std::string avatarLayer(int folder, int part)
{
    Canvas canvas(260, 270, {0, 0, 0, 0});
    // Ids that differ by a multiple of 100 look the same. Folder 3 with part 205 has variant 5 and
    // hue (415 + 111) % 360 = 166; the folder term gives the same id another hue in another
    // folder.
    const int variant = part % 100;
    const float hue = static_cast<float>((variant * 83 + folder * 37) % 360);
    const Color main = hsv(hue, 0.6f, 0.85f);
    const Color shade = hsv(hue, 0.7f, 0.6f);
    switch (folder) {
    case 9: { // body
        // The body ignores the computed hue: four skin tones, with saturation from 0.25 to 0.40,
        // repeat over the variants.
        const Color skin = hsv(25, 0.25f + 0.05f * static_cast<float>(variant % 4), 0.98f);
        const Color skinShade = hsv(20, 0.35f, 0.85f);
        canvas.rect(104, 186, 128, 252, skin, 8);
        canvas.rect(132, 186, 156, 252, skin, 8);
        canvas.rect(68, 128, 92, 188, skin, 10);
        canvas.rect(168, 128, 192, 188, skin, 10);
        canvas.ellipse(80, 192, 11, 11, skin);
        canvas.ellipse(180, 192, 11, 11, skin);
        canvas.rect(92, 120, 168, 196, skin, 14);
        canvas.rect(120, 104, 140, 126, skinShade);
        canvas.ellipse(130, 70, 44, 46, skin);
        canvas.ellipse(86, 72, 7, 11, skinShade);
        canvas.ellipse(174, 72, 7, 11, skinShade);
        break;
    }
    case 1: // shoes
        canvas.ellipse(114, 256, 20, 10, main);
        canvas.ellipse(146, 256, 20, 10, main);
        canvas.rect(100, 244, 128, 256, shade, 4);
        canvas.rect(132, 244, 160, 256, shade, 4);
        break;
    case 2: // trousers
        canvas.rect(100, 182, 160, 206, main, 6);
        canvas.rect(101, 196, 129, 246, main, 6);
        canvas.rect(131, 196, 159, 246, main, 6);
        // Fills the 2-pixel gap between the legs, from x 129 to 131.
        canvas.line(130, 200, 130, 246, 2, shade);
        break;
    case 3: // shirt
        canvas.rect(88, 118, 172, 196, main, 16);
        canvas.rect(64, 124, 96, 162, main, 12);
        canvas.rect(164, 124, 196, 162, main, 12);
        canvas.triangle(116, 118, 144, 118, 130, 136, shade);
        canvas.ellipse(130, 152, 4, 4, shade);
        canvas.ellipse(130, 170, 4, 4, shade);
        break;
    case 4: { // face
        const float eyeGap = 16 + static_cast<float>(variant % 3) * 2;
        canvas.ellipse(130 - eyeGap, 68, 7, 8, kWhite);
        canvas.ellipse(130 + eyeGap, 68, 7, 8, kWhite);
        canvas.ellipse(130 - eyeGap + 1, 70, 4, 5, hsv(hue, 0.6f, 0.35f));
        canvas.ellipse(130 + eyeGap + 1, 70, 4, 5, hsv(hue, 0.6f, 0.35f));
        canvas.line(130 - eyeGap - 8, 55, 130 - eyeGap + 6, 53, 3, kInk);
        canvas.line(130 + eyeGap - 6, 53, 130 + eyeGap + 8, 55, 3, kInk);
        // Alpha 120 stays in the layer, so the skin beneath shows through the cheeks.
        canvas.ellipse(106, 88, 8, 5, {255, 140, 150, 120});
        canvas.ellipse(154, 88, 8, 5, {255, 140, 150, 120});
        canvas.ellipse(130, 94, 10, 6, {200, 60, 70, 255});
        // Covers the upper part of the red ellipse in a skin tone, leaving a smile. It must follow
        // the red one.
        canvas.ellipse(130, 91, 11, 4, hsv(25, 0.25f, 0.98f));
        break;
    }
    case 5: // hair
        canvas.ellipse(130, 36, 48, 22, main);
        canvas.rect(84, 36, 98, 92, main, 6);
        canvas.rect(162, 36, 176, 92, main, 6);
        canvas.triangle(100, 36, 126, 36, 108, 52, main);
        canvas.triangle(124, 36, 150, 36, 140, 50, main);
        break;
    case 6: // hat
        canvas.ellipse(130, 30, 62, 10, shade);
        canvas.rect(96, -4, 164, 30, main, 10);
        canvas.rect(96, 16, 164, 24, hsv(hue + 180, 0.6f, 0.9f));
        break;
    case 7: // hand item: a wand with a star
        canvas.line(186, 196, 214, 120, 6, hsv(30, 0.6f, 0.5f));
        canvas.triangle(214, 100, 200, 128, 228, 128, main);
        canvas.triangle(214, 136, 200, 110, 228, 110, main);
        break;
    case 8: // scarf
        canvas.rect(100, 112, 160, 128, main, 8);
        canvas.rect(140, 120, 154, 160, main, 5);
        canvas.line(142, 150, 152, 150, 2, shade);
        break;
    // An unknown folder yields a valid, fully transparent picture, not an error.
    default:
        break;
    }
    return canvas.png();
}

} // namespace tavrel::sandbox::pictures
