// The overlay's text loop with random fonts and settings: it must end for
// every one of them, read only inside the font, and leave the glyph and wrap
// bits clear. The font's glyphs are real bitmap headers with fuzzed sizes,
// depths and offsets, so that the layout rules are exercised, not only the
// refusals.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "stdh.h"
#include "tests/fake/fake_firmware.h"

namespace {

void put32(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; i++) v[at + i] = uint8_t(x >> (8 * i));
}

std::vector<uint8_t> Glyph(fuzz::Input &in)
{
    const uint8_t shape = in.u8();
    const int bits = (shape & 3) == 3 ? 8 : 1 << (shape & 3);
    int32_t width = int8_t(in.u8()) + 8, height = int8_t(in.u8()) / 4 + 16;
    if (shape & 0x80) width = int32_t(in.u32());
    const size_t row = width > 0 && width <= 800 ? ((size_t(width) * bits + 31) / 32) * 4 : 4;
    const size_t rows = height > 0 ? size_t(height) : 0;
    std::vector<uint8_t> g(54 + 4 * (size_t(1) << (bits > 4 ? 4 : bits)) + row * rows, 0xFF);
    g[0] = 'B', g[1] = 'M';
    put32(g, 18, uint32_t(width));
    put32(g, 22, uint32_t(height));
    g[28] = uint8_t(bits), g[29] = 0;
    for (size_t i = 62; i < g.size(); i++) g[i] = in.n ? in.u8() : uint8_t(i * 37);
    if (shape & 0x40) g.resize(g.size() - (shape & 0x3F) % g.size()); // cut short
    return g;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fake::reset();
    fuzz::Input in{data, size};
    const uint8_t mode = in.u8();
    tLeftBoundary = (mode & 1) ? in.u32() : in.u8();
    tRightBoundary = (mode & 2) ? in.u32() : 100u + in.u8();
    tCharInterval = (mode & 4) ? in.u32() : in.u8() % 8;
    tLineInterval = (mode & 8) ? in.u32() : in.u8() % 8;
    const int x = in.coord(), y = in.coord();

    std::string text;
    for (uint8_t n = in.u8() % 48; n; n--) {
        const char c = char(in.u8());
        text.push_back(c ? c : 'A');
    }

    const uint32_t glyphs = in.u8() % 100;
    std::vector<uint8_t> font(4 + 4 * glyphs);
    put32(font, 0, (mode & 0x10) ? in.u32() : glyphs);
    for (uint32_t k = 0; k < glyphs; k++) {
        std::vector<uint8_t> g = Glyph(in);
        put32(font, 4 + 4 * k, (mode & 0x20) && (in.u8() & 1) ? in.u32() : uint32_t(font.size()));
        font.insert(font.end(), g.begin(), g.end());
    }
    if (mode & 0x40) font.resize(font.size() / 2);
    // An exact-size copy, so that any read past the font's end is caught.
    std::vector<uint8_t> exact(font);
    MBX_Osd_Set_Text_Font(exact.empty() ? nullptr : reinterpret_cast<char *>(exact.data()), uint32_t(exact.size()));
    Osd_Flag = 0;

    const int n = MBX_Osd_Draw_Text(x, y, const_cast<char *>("%s"), text.c_str());
    if (n != int(text.size())) __builtin_trap();
    if (Osd_Flag & (OSD_FLAG_GLYPH_MODE | OSD_FLAG_WRAP_REQUEST)) __builtin_trap();
    return 0;
}
