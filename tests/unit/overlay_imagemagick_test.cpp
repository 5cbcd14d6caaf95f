// Bitmaps written by ImageMagick, drawn by the overlay's decoder, must show
// what ImageMagick itself decodes from them, at five bits per channel.
#include "runtime_fixture.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class ImageMagickBitmaps : public RuntimeTest {
protected:
    std::string dir;
    void SetUp() override
    {
        RuntimeTest::SetUp();
        std::string tmpl = ::testing::TempDir() + "overlay_bmp_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // A picture of `colours` colours in a busy pattern, 37 x 23 so that rows need padding.
    void WriteSource(int colours, int width, int height)
    {
        std::mt19937 rng(99);
        std::vector<std::array<uint8_t, 3>> palette(colours);
        for (auto &c : palette) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        std::ofstream out(dir + "/src.ppm", std::ios::binary);
        out << "P6 " << width << " " << height << " 255\n";
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                auto &c = palette[(x / 3 + (y / 2) * 5 + x * y) % colours];
                out.write(reinterpret_cast<const char *>(c.data()), 3);
            }
    }

    void Check(int colours, int bits, int width, int height, int at_x, int at_y)
    {
        WriteSource(colours, width, height);
        const std::string bmp = dir + "/out.bmp", rgb = dir + "/out.rgb";
        const std::string make = "convert '" + dir + "/src.ppm' -colors " + std::to_string(colours) +
                                 " -type Palette BMP3:'" + bmp + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        ASSERT_EQ(std::system(("convert '" + bmp + "' -depth 8 rgb:'" + rgb + "'").c_str()), 0);
        Bytes file = Slurp(bmp), pixels = Slurp(rgb);
        ASSERT_GE(file.size(), 54u);
        ASSERT_EQ(file[28], bits) << "ImageMagick wrote another depth";
        ASSERT_EQ(pixels.size(), size_t(width) * height * 3);

        // A transparent colour that no palette entry has.
        TAG_COLOR none{0, 0, 0, 0};
        for (int r = 0; r < 256; r++) {
            bool used = false;
            for (int e = 0; e < (1 << bits); e++)
                used |= file[56 + 4 * e] == r && file[55 + 4 * e] == 0 && file[54 + 4 * e] == 0;
            if (!used) {
                none.R = uint8_t(r);
                break;
            }
        }
        MBX_Osd_Clear_Screen();
        EXPECT_EQ(MBX_Osd_Draw_Bitmap_Sized(reinterpret_cast<char *>(file.data()), uint32_t(file.size()), at_x,
                                            at_y, &none),
                  width);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const uint8_t *p = &pixels[(size_t(y) * width + x) * 3];
                uint16_t want = uint16_t(((p[0] & 0xF8) << 7) + ((p[1] & 0xF8) << 2) + (p[2] >> 3));
                ASSERT_EQ(Rgb_Buf[0][(at_y + y) * OSD_WIDTH + at_x + x], want) << x << "," << y;
            }
    }
};

TEST_F(ImageMagickBitmaps, FourBitsWithAFullPalette) { Check(16, 4, 37, 23, 5, 9); }
TEST_F(ImageMagickBitmaps, OneBit) { Check(2, 1, 37, 23, 120, 90); }
TEST_F(ImageMagickBitmaps, FourBitsFewerColoursStillAFullPalette) { Check(5, 4, 160, 40, 0, 0); }

} // namespace
