/*
 * Turns PNG bytes into JPEG bytes in memory: decodePng produces RGBA rows, iconToPicture blends
 * them onto white, and encodeJpeg compresses the result. A library error jumps back to the setjmp
 * of the running helper, which returns false; its caller then releases the library's structures
 * and passes on an empty result. PngReader and JpegWriter live in those callers, so what a helper
 * stored in them before the jump is still there for the cleanup.
 */
#include "protocol/picture.h"

#include <png.h>

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tavrel {

namespace {

constexpr png_uint_32 kMaxSide = 1024;
constexpr int kJpegQuality = 75;

// libpng and libjpeg report errors by longjmp. Every function below that calls setjmp keeps only
// trivially destructible locals, so a jump never skips a destructor; C++ objects live in the
// callers.

struct PngSource {
    const unsigned char* data;
    std::size_t size;
    std::size_t position;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // position never passes size, so the subtraction cannot wrap, while position + count could
    // overflow. With size 100 and position 90, a request for 20 exceeds the 10 left and ends the
    // decoding.
    if (count > source->size - source->position) {
        png_error(png, "truncated");
    }
    std::memcpy(out, source->data + source->position, count);
    source->position += count;
}

void ignoreWarning(png_structp, png_const_charp)
{
}

void failPng(png_structp png, png_const_charp)
{
    // libpng requires that an error handler does not return; this lands in the setjmp of
    // readPngHeader or readPngRows, whichever is running.
    png_longjmp(png, 1);
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngSource source{};
    png_uint_32 width = 0;
    png_uint_32 height = 0;
};

// Reads the header and sets the transforms that give 8-bit RGBA rows.
bool readPngHeader(PngReader* reader)
{
    if (setjmp(png_jmpbuf(reader->png))) {
        return false;
    }
    png_set_read_fn(reader->png, &reader->source, readFromMemory);
    // Makes png_read_info fail on a larger image, before decodePng allocates; the pixel buffer is
    // therefore at most 1024 * 1024 * 4 bytes.
    png_set_user_limits(reader->png, kMaxSide, kMaxSide);
    png_read_info(reader->png, reader->info);
    reader->width = png_get_image_width(reader->png, reader->info);
    reader->height = png_get_image_height(reader->png, reader->info);
    const int colorType = png_get_color_type(reader->png, reader->info);
    const int bitDepth = png_get_bit_depth(reader->png, reader->info);
    // Each branch removes one way a PNG can differ from 8-bit RGB or RGBA. libpng applies the
    // transforms in its own order while reading rows, so an 8-bit gray image becomes RGB first and
    // gets its fourth byte from the filler.
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(reader->png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(reader->png);
    }
    if (png_get_valid(reader->png, reader->info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(reader->png);
    }
    if (bitDepth == 16) {
        png_set_strip_16(reader->png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(reader->png);
    }
    // Adds an opaque alpha byte to rows that have none; rows with real alpha keep it.
    png_set_filler(reader->png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(reader->png);
    // Must follow all the transforms: only then does png_get_rowbytes tell the size of the
    // converted rows.
    png_read_update_info(reader->png, reader->info);
    // decodePng gives each row exactly width * 4 bytes, so a different size is refused before a
    // row is written. A width of 64 must give 256.
    return png_get_rowbytes(reader->png, reader->info) == static_cast<png_size_t>(reader->width) * 4;
}

bool readPngRows(PngReader* reader, png_bytepp rows)
{
    // Set again because the jump target made in readPngHeader died when that function returned.
    if (setjmp(png_jmpbuf(reader->png))) {
        return false;
    }
    png_read_image(reader->png, rows);
    return true;
}

// RGBA rows of the image, empty when it cannot be read.
std::vector<unsigned char> decodePng(std::string_view bytes, png_uint_32& width, png_uint_32& height)
{
    std::vector<unsigned char> pixels;
    // The size test comes first, as png_sig_cmp reads eight bytes.
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) {
        return pixels;
    }
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failPng, ignoreWarning);
    if (reader.png == nullptr) {
        return pixels;
    }
    reader.info = png_create_info_struct(reader.png);
    reader.source = {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    if (reader.info != nullptr && readPngHeader(&reader) && reader.width > 0 && reader.height > 0) {
        pixels.resize(static_cast<std::size_t>(reader.width) * reader.height * 4);
        std::vector<png_bytep> rows(reader.height);
        for (png_uint_32 y = 0; y < reader.height; ++y) {
            rows[y] = pixels.data() + static_cast<std::size_t>(y) * reader.width * 4;
        }
        if (!readPngRows(&reader, rows.data())) {
            // Some rows may be filled already; clearing them lets the caller recognise failure by
            // emptiness alone, although width and height are still set.
            pixels.clear();
        }
        width = reader.width;
        height = reader.height;
    }
    png_destroy_read_struct(&reader.png, reader.info != nullptr ? &reader.info : nullptr, nullptr);
    return pixels;
}

// manager must stay the first member: failJpeg casts the library's pointer to it back to the whole
// structure to reach jump.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void failJpeg(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

// Replaces the library's default, which prints messages to stderr.
void silenceJpeg(j_common_ptr)
{
}

struct JpegWriter {
    jpeg_compress_struct cinfo;
    JpegFailure failure;
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
};

bool encodeRows(JpegWriter* writer, const unsigned char* rgb, unsigned width, unsigned height)
{
    if (setjmp(writer->failure.jump)) {
        return false;
    }
    jpeg_create_compress(&writer->cinfo);
    // Since output starts as null, the library allocates the buffer with malloc, which is why
    // encodeJpeg releases it with free. The final size is known only after jpeg_finish_compress.
    jpeg_mem_dest(&writer->cinfo, &writer->output, &writer->outputSize);
    writer->cinfo.image_width = width;
    writer->cinfo.image_height = height;
    writer->cinfo.input_components = 3;
    writer->cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&writer->cinfo);
    jpeg_set_quality(&writer->cinfo, kJpegQuality, TRUE);
    jpeg_start_compress(&writer->cinfo, TRUE);
    while (writer->cinfo.next_scanline < writer->cinfo.image_height) {
        // The library takes non-const rows but only reads them when compressing.
        // jpeg_write_scanlines advances next_scanline, which drives the loop.
        JSAMPROW row =
            const_cast<unsigned char*>(rgb) + static_cast<std::size_t>(writer->cinfo.next_scanline) * width * 3;
        jpeg_write_scanlines(&writer->cinfo, &row, 1);
    }
    jpeg_finish_compress(&writer->cinfo);
    return true;
}

std::string encodeJpeg(const std::vector<unsigned char>& rgb, unsigned width, unsigned height)
{
    JpegWriter writer;
    // The error manager must be in place before encodeRows creates the compressor, as creation
    // itself can report an error.
    std::memset(&writer.cinfo, 0, sizeof writer.cinfo);
    writer.cinfo.err = jpeg_std_error(&writer.failure.manager);
    writer.failure.manager.error_exit = failJpeg;
    writer.failure.manager.output_message = silenceJpeg;
    std::string jpeg;
    if (encodeRows(&writer, rgb.data(), width, height)) {
        jpeg.assign(reinterpret_cast<const char*>(writer.output), writer.outputSize);
    }
    jpeg_destroy_compress(&writer.cinfo);
    std::free(writer.output);
    return jpeg;
}

} // namespace

std::string iconToPicture(std::string_view png)
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    const std::vector<unsigned char> rgba = decodePng(png, width, height);
    if (rgba.empty()) {
        return {};
    }
    // Lay the picture on white: the boxes have no transparency.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t p = 0, n = static_cast<std::size_t>(width) * height; p < n; ++p) {
        const unsigned alpha = rgba[4 * p + 3];
        for (int c = 0; c < 3; ++c) {
            // Adding 127 rounds to the nearest value. Colour 50 with alpha 100 gives (5000 + 39525
            // + 127) / 255 = 175; alpha 0 gives 255 and alpha 255 keeps the colour.
            rgb[3 * p + c] = static_cast<unsigned char>((rgba[4 * p + c] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }
    return encodeJpeg(rgb, width, height);
}

} // namespace tavrel
