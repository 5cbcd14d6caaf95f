#include "sim/core/picture.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace robosim {

namespace {

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// libpng reports errors by longjmp: the routines that call it keep nothing
// with a destructor in their own frame.
char png_message[256];
char png_warning_text[128]; // the last warning: it often says why the error came

void png_fail(png_structp png, png_const_charp msg)
{
    if (png_warning_text[0]) std::snprintf(png_message, sizeof png_message, "%s (%s)", msg, png_warning_text);
    else std::snprintf(png_message, sizeof png_message, "%s", msg);
    png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp msg)
{
    std::snprintf(png_warning_text, sizeof png_warning_text, "%s", msg);
}

void append_bytes(png_structp png, png_bytep data, png_size_t n)
{
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void no_flush(png_structp) {}

bool write_rows(std::vector<uint8_t> &out, const Picture &p)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(png_message, sizeof png_message, "out of memory");
        return false;
    }
    png_warning_text[0] = 0;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append_bytes, no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < p.height; y++) png_write_row(png, p.at(0, y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Reads the size first, then the rows. A picture may be no larger than
// kMaxSide either way, and rows are kept only as they arrive, so a short
// file that claims a huge picture costs no more than its rows.
constexpr png_uint_32 kMaxSide = 4096;
constexpr png_alloc_size_t kMaxChunk = 8u << 20; // any one ancillary chunk

bool read_rows(FILE *f, Picture &pic)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(png_message, sizeof png_message, "out of memory");
        return false;
    }
    png_warning_text[0] = 0;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunk);
    png_init_io(png, f);
    png_read_info(png, info);
    // Whatever the file holds, read it as 8-bit RGB, each row whole.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 3) {
        std::snprintf(png_message, sizeof png_message, "not an RGB picture");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    pic.width = static_cast<int>(w);
    pic.height = static_cast<int>(h);
    const size_t row = static_cast<size_t>(w) * 3;
    if (passes > 1) {
        // Interlaced: every pass fills in some pixels of every row.
        pic.rgb.assign(row * h, 0);
        for (int p = 0; p < passes; p++) {
            for (png_uint_32 y = 0; y < h; y++) png_read_row(png, &pic.rgb[y * row], nullptr);
        }
    } else {
        for (png_uint_32 y = 0; y < h; y++) {
            pic.rgb.resize((y + 1) * row);
            png_read_row(png, &pic.rgb[y * row], nullptr);
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

Picture scaled(const Picture &pic, int scale)
{
    if (scale <= 1) return pic;
    Picture out(pic.width * scale, pic.height * scale);
    for (int y = 0; y < out.height; y++) {
        for (int x = 0; x < out.width; x++) {
            const uint8_t *s = pic.at(x / scale, y / scale);
            uint8_t *d = out.at(x, y);
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
        }
    }
    return out;
}

std::vector<uint8_t> png_file(const Picture &pic, int scale)
{
    std::vector<uint8_t> out;
    if (!write_rows(out, scaled(pic, scale))) throw std::runtime_error(std::string("PNG: ") + png_message);
    return out;
}

void write_png(const std::string &path, const std::vector<uint8_t> &png)
{
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f) throw std::runtime_error("cannot write " + path);
    if (std::fwrite(png.data(), 1, png.size(), f.get()) != png.size() || std::fflush(f.get()) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

void write_png(const std::string &path, const Picture &pic, int scale)
{
    std::vector<uint8_t> png;
    if (!write_rows(png, scaled(pic, scale))) throw std::runtime_error("PNG " + path + ": " + png_message);
    write_png(path, png);
}

Picture read_png(const std::string &path)
{
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) throw std::runtime_error("cannot read " + path);
    Picture pic;
    if (!read_rows(f.get(), pic)) throw std::runtime_error("PNG " + path + ": " + png_message);
    return pic;
}

size_t count_differences(const Picture &a, const Picture &b)
{
    if (a.width != b.width || a.height != b.height) {
        return static_cast<size_t>(std::max(a.width, b.width)) * std::max(a.height, b.height);
    }
    size_t n = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    }
    return n;
}

std::vector<uint8_t> encode_png(const Picture &pic)
{
    // libpng's simplified interface keeps its state in the image: no
    // longjmp, nothing shared between threads.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pic.width);
    image.height = static_cast<png_uint_32>(pic.height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (pic.rgb.size() != size_t(pic.width) * pic.height * 3 || pic.rgb.empty() ||
        !png_image_write_to_memory(&image, nullptr, &size, 0, pic.rgb.data(), 0, nullptr)) {
        return {};
    }
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pic.rgb.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

Picture diff_picture(const Picture &a, const Picture &b)
{
    Picture d(std::max(a.width, b.width), std::max(a.height, b.height));
    for (int y = 0; y < d.height; y++) {
        for (int x = 0; x < d.width; x++) {
            const bool in_a = x < a.width && y < a.height, in_b = x < b.width && y < b.height;
            uint8_t *o = d.at(x, y);
            const bool same = in_a && in_b && a.at(x, y)[0] == b.at(x, y)[0] && a.at(x, y)[1] == b.at(x, y)[1] &&
                              a.at(x, y)[2] == b.at(x, y)[2];
            if (same) {
                const uint8_t *s = a.at(x, y);
                const uint8_t grey = static_cast<uint8_t>((s[0] + s[1] + s[2]) / 12);
                o[0] = o[1] = o[2] = grey;
            } else {
                o[0] = 255, o[1] = 0, o[2] = 0;
            }
        }
    }
    return d;
}

} // namespace robosim
