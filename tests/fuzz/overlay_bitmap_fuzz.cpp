// The overlay's bitmap decoder on arbitrary files: every read stays inside
// the bytes it is given, in plain and glyph mode, and the packed-image reader
// stays inside its buffer whatever its table says. Half of the inputs get a
// bitmap header built from fuzzed fields, so that the decoder's drawing
// paths are reached and not only its refusals.
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "stdh.h"
#include "tests/fake/fake_firmware.h"

namespace {

void put32(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; i++) v[at + i] = uint8_t(x >> (8 * i));
}

std::vector<uint8_t> BitmapFile(fuzz::Input &in, bool structured)
{
    if (!structured) return std::vector<uint8_t>(in.p, in.p + in.n);
    const uint8_t shape = in.u8();
    static const uint8_t depths[] = {1, 2, 4, 8};
    std::vector<uint8_t> f(54);
    f[0] = 'B', f[1] = 'M';
    put32(f, 18, (shape & 0x10) ? in.u32() : uint32_t(int32_t(int8_t(in.u8())) + 20));
    put32(f, 22, (shape & 0x20) ? in.u32() : uint32_t(int32_t(int8_t(in.u8())) + 10));
    f[28] = depths[shape & 3];
    f.insert(f.end(), in.p, in.p + in.n); // palette and rows, however many there are
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fake::reset();
    fuzz::Input in{data, size};
    const uint8_t mode = in.u8();
    const int x = in.coord(), y = in.coord();
    tLeftBoundary = in.u8();
    tRightBoundary = (mode & 4) ? in.u32() : in.u8();
    tColor = {in.u8(), in.u8(), in.u8(), 0};
    TAG_COLOR transparent = {in.u8(), in.u8(), in.u8(), 0};
    Osd_Flag = (mode & 1) ? OSD_FLAG_GLYPH_MODE : 0;

    if (mode & 2) {
        // A packed image: a table from the fuzzer, then one file.
        const uint8_t index = in.u8(), count = in.u8();
        std::vector<uint8_t> image(8 + 4 * (size_t(count) + 1));
        std::memcpy(image.data(), "BMPS", 4);
        put32(image, 4, count);
        for (size_t k = 0; k <= count; k++) put32(image, 8 + 4 * k, (mode & 0x10) ? in.u32() : uint32_t(image.size()));
        std::vector<uint8_t> file = BitmapFile(in, mode & 8);
        image.insert(image.end(), file.begin(), file.end());
        std::memset(Osd_Bmp_Buffer, 0, sizeof Osd_Bmp_Buffer);
        std::memcpy(Osd_Bmp_Buffer, image.data(), image.size() < sizeof Osd_Bmp_Buffer ? image.size() : sizeof Osd_Bmp_Buffer);
        MBX_Osd_Draw_Bitmap(char(index), x, y, &transparent);
    } else {
        // An exact-size copy: the decoder is bounded by its end.
        std::vector<uint8_t> file = BitmapFile(in, mode & 8);
        MBX_Osd_Draw_Bitmap_Sized(reinterpret_cast<const char *>(file.data()), uint32_t(file.size()), x, y,
                                  &transparent);
    }
    if (!(mode & 1) && (Osd_Flag & OSD_FLAG_WRAP_REQUEST)) {
        __builtin_trap(); // only a glyph asks for a new line
    }
    return 0;
}
