// Pictures from the resource server: a pet icon re-encoded for its picture box, and any picture
// decoded for display (the avatar layers, the pet boxes) and drawn as the boxes draw it.

#include "fuzzcheck.h"
#include "protocol/picture.h"
#include "ui/picturebox.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace tavrel;
using fuzz::check;

std::uint32_t bigEndian(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// Draws the picture into a box of the pet page's size, as the box paints it.
void drawInBox(const QImage& image)
{
    QImage box(160, 160, QImage::Format_ARGB32_Premultiplied);
    box.fill(Qt::white);
    QPainter painter(&box);
    drawFitted(painter, box.rect().adjusted(3, 3, -3, -3), image);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::bytesOf(data, size);

    // An icon becomes a JPEG of the PNG's own size, which the box can show.
    const std::string jpeg = iconToPicture(bytes);
    if (!jpeg.empty()) {
        check(bytes.size() >= 24 && bytes.substr(1, 3) == "PNG", "only a PNG becomes a picture");
        check(jpeg.starts_with("\xFF\xD8") && jpeg.ends_with("\xFF\xD9"), "the picture is a whole JPEG");
        const QImage shown = pictureImage(jpeg);
        check(!shown.isNull() && shown.width() >= 1 && shown.width() <= 1024 && shown.height() >= 1 &&
                  shown.height() <= 1024,
              "an icon is at most 1024 pixels a side");
        // The decoder skips ancillary chunks placed before the header, so the header's size can be
        // read at its usual place only when it comes first.
        if (bytes.substr(12, 4) == "IHDR") {
            check(shown.width() == static_cast<int>(bigEndian(bytes, 16)) &&
                      shown.height() == static_cast<int>(bigEndian(bytes, 20)),
                  "the picture shows at the icon's size");
        }
        drawInBox(shown);
    }

    const QImage image = pictureImage(bytes);
    if (!image.isNull()) {
        check(image.width() > 0 && image.height() > 0, "a decoded picture has pixels");
        drawInBox(image);
    }
    return 0;
}
