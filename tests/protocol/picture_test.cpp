/*
 * Checks that iconToPicture turns a PNG into a JPEG of the same size and gives the empty string
 * for input it refuses. The fixture's pngBytes builds most of the sources, and jpegImage and
 * jpegSize decode the result so that its pixels and size can be compared.
 */
#include "protocol/picture.h"

#include "protocolfixture.h"

#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

TEST(IconToPicture, ReencodesAPngAsJpeg)
{
    const std::string jpeg = iconToPicture(pngBytes(30, 20, QColor(10, 200, 30)));
    const QImage image = jpegImage(jpeg);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(30, 20));
    const QColor pixel = image.pixelColor(15, 10);
    // JPEG is lossy, so the channels are compared with a tolerance of 6.
    EXPECT_NEAR(pixel.red(), 10, 6);
    EXPECT_NEAR(pixel.green(), 200, 6);
    EXPECT_NEAR(pixel.blue(), 30, 6);
}

TEST(IconToPicture, LaysTransparencyOnWhite)
{
    const QImage clear = jpegImage(iconToPicture(pngBytes(8, 8, QColor(0, 0, 0), 0)));
    const QImage half = jpegImage(iconToPicture(pngBytes(8, 8, QColor(0, 0, 0), 128)));
    ASSERT_FALSE(clear.isNull());
    EXPECT_GT(clear.pixelColor(4, 4).lightness(), 245);
    // Black at alpha 128 over white leaves 255 - 128 = 127; ignoring the alpha would leave 0.
    EXPECT_NEAR(half.pixelColor(4, 4).lightness(), 127, 8);
}

TEST(IconToPicture, ReadsEveryPngKind)
{
    for (const auto format : {QImage::Format_Indexed8, QImage::Format_Grayscale8, QImage::Format_Grayscale16,
                              QImage::Format_Mono, QImage::Format_RGBA64, QImage::Format_RGB888}) {
        SCOPED_TRACE(static_cast<int>(format));
        QImage image(9, 7, QImage::Format_ARGB32);
        image.fill(QColor(255, 255, 255));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.convertToFormat(format).save(&buffer, "PNG");
        EXPECT_EQ(jpegSize(iconToPicture(buffer.data().toStdString())), QSize(9, 7));
    }
}

TEST(IconToPicture, AnythingElseGivesTheEmptyPicture)
{
    const std::string png = pngBytes(16, 16, QColor(1, 2, 3));
    EXPECT_EQ(iconToPicture(""), "");
    EXPECT_EQ(iconToPicture("<html>404</html>"), "");
    // Eight bytes are just the PNG signature, with no image behind it.
    EXPECT_EQ(iconToPicture(png.substr(0, 8)), "");
    // Every cut before the end of the image data (the last 16 bytes are the checksum of the data
    // and the end chunk).
    for (std::size_t cut = 9; cut + 16 < png.size(); cut += 3) {
        EXPECT_EQ(iconToPicture(png.substr(0, cut)), "") << cut;
    }
    std::string flipped = png;
    const std::size_t data = flipped.find("IDAT");
    ASSERT_NE(data, std::string::npos);
    // The offset skips the four letters of the chunk type and lands on the third data byte, so the
    // chunk keeps its name and length.
    flipped[data + 6] = static_cast<char>(flipped[data + 6] ^ 0x5A); // breaks the data's checksum
    EXPECT_EQ(iconToPicture(flipped), "");
}

TEST(IconToPicture, RefusesHugePictures)
{
    // The width limit lies between these two cases: 1024 is accepted, 1025 is not.
    EXPECT_EQ(iconToPicture(pngBytes(1025, 1, QColor(0, 0, 0))), "");
    EXPECT_EQ(jpegSize(iconToPicture(pngBytes(1024, 1, QColor(0, 0, 0)))), QSize(1024, 1));
}

} // namespace
} // namespace tavrel::test
