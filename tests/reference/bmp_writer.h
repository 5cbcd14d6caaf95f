// Writes bitmap files of 1, 2 or 4 bits per pixel the way the overlay reads
// them: the 54-byte headers, a full palette, then the padded rows, bottom row
// first. Also builds font blocks from such files. Host side only.
#pragma once

#include <cstdint>
#include <vector>

namespace bmp_writer {

struct Rgb {
    uint8_t r, g, b;
};

inline void put16(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    v[at] = uint8_t(x), v[at + 1] = uint8_t(x >> 8);
}
inline void put32(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; i++) v[at + i] = uint8_t(x >> (8 * i));
}

inline size_t row_bytes(int bits, int width) { return ((size_t(width) * bits + 31) / 32) * 4; }

// index(x, y) gives the palette index of pixel (x, y), y = 0 the top row.
template <class F>
std::vector<uint8_t> make(int bits, int width, int height, const std::vector<Rgb> &palette, F index)
{
    const size_t entries = size_t(1) << bits, rb = row_bytes(bits, width);
    const int rows = height > 0 ? height : 0;
    std::vector<uint8_t> f(54 + 4 * entries + rb * rows);
    f[0] = 'B', f[1] = 'M';
    put32(f, 2, uint32_t(f.size()));
    put32(f, 10, uint32_t(54 + 4 * entries));
    put32(f, 14, 40);
    put32(f, 18, uint32_t(width));
    put32(f, 22, uint32_t(height));
    put16(f, 26, 1);
    put16(f, 28, uint32_t(bits));
    for (size_t e = 0; e < entries && e < palette.size(); e++) {
        f[54 + 4 * e] = palette[e].b, f[55 + 4 * e] = palette[e].g, f[56 + 4 * e] = palette[e].r;
    }
    for (int i = 0; i < rows; i++) {
        uint8_t *row = &f[54 + 4 * entries + rb * i];
        const int y = rows - 1 - i;
        for (int x = 0; x < width; x++) {
            uint32_t v = uint32_t(index(x, y)) & ((1u << bits) - 1);
            size_t bit = size_t(x) * bits;
            row[bit / 8] |= uint8_t(v << (8 - bits - bit % 8));
        }
    }
    return f;
}

// A font block: glyph count, offset table, the glyph files back to back.
inline std::vector<uint8_t> font(const std::vector<std::vector<uint8_t>> &glyphs)
{
    std::vector<uint8_t> out(4 + 4 * glyphs.size());
    put32(out, 0, uint32_t(glyphs.size()));
    for (size_t k = 0; k < glyphs.size(); k++) {
        put32(out, 4 + 4 * k, uint32_t(out.size()));
        out.insert(out.end(), glyphs[k].begin(), glyphs[k].end());
    }
    return out;
}

} // namespace bmp_writer
