// The font tool: PSF fonts of both versions become font blocks whose glyphs
// the overlay's own text loop draws as the font shows them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "psf_font.h"
#include "tests/unit/runtime_fixture.h"

namespace {

// Glyph k of a test font: row r is k * 16 + r, a pattern unique to each glyph.
uint8_t Bits(unsigned k, unsigned r) { return uint8_t(k * 16 + r); }

std::vector<uint8_t> Psf1(bool table)
{
    std::vector<uint8_t> b = {0x36, 0x04, uint8_t(table ? 2 : 0), 16};
    for (unsigned k = 0; k < 256; k++)
        for (unsigned r = 0; r < 16; r++) b.push_back(Bits(k, r));
    if (table) {
        // Glyph 7 shows 'A' (and, in a sequence, something else); glyph 9 shows 'B'.
        for (unsigned g = 0; g < 256; g++) {
            auto put = [&](unsigned v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
            if (g == 7) put('A'), put(0xFFFE), put('C'), put(0x0301);
            if (g == 9) put('B');
            put(0xFFFF);
        }
    }
    return b;
}

std::vector<uint8_t> Psf2(unsigned count, unsigned width, bool table)
{
    std::vector<uint8_t> b(32);
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i)); };
    const unsigned row = (width + 7) / 8;
    put32(0, 0x864AB572u), put32(4, 0), put32(8, 32), put32(12, table), put32(16, count);
    put32(20, row * 16), put32(24, 16), put32(28, width);
    for (unsigned k = 0; k < count; k++)
        for (unsigned r = 0; r < 16; r++)
            for (unsigned c = 0; c < row; c++) b.push_back(Bits(k, r));
    if (table)
        for (unsigned g = 0; g < count; g++) {
            if (g == 3) b.insert(b.end(), {0xC3, 0xA9, 'A'}); // U+00E9 and 'A'
            b.push_back(0xFF);
        }
    return b;
}

class FontTool : public RuntimeTest {
protected:
    std::vector<uint8_t> block;
    // Draws ch with the block and checks it shows glyph k of the test font.
    void ExpectDrawn(char ch, int k)
    {
        MBX_Osd_Set_Text_Font(reinterpret_cast<char *>(block.data()), uint32_t(block.size()));
        MBX_Osd_Clear_Screen();
        char text[2] = {ch, 0};
        MBX_Osd_Draw_Text(0, 0, text);
        for (unsigned r = 0; r < 16; r++)
            for (unsigned x = 0; x < 8; x++) {
                bool set = k >= 0 && (Bits(unsigned(k), r) >> (7 - x)) & 1;
                ASSERT_EQ(Rgb_Buf[0][r * OSD_WIDTH + 2 + x], set ? 0x7FFF : 0x8000) << ch << " " << r << "," << x;
            }
    }
};

TEST_F(FontTool, Version1FollowsItsCharacterTable)
{
    psf::Font f = psf::parse(Psf1(true));
    std::string missing;
    block = psf::font_block(f, 0x20, 0x7E, &missing);
    EXPECT_EQ(block.size(), 4 + 4 * 95 + 95 * 126u);
    ExpectDrawn('A', 7);
    ExpectDrawn('B', 9);
    ExpectDrawn('C', -1); // only inside a sequence: not a character of its own
    EXPECT_NE(missing.find("67"), std::string::npos);
    EXPECT_EQ(missing.find("65"), std::string::npos);
}

TEST_F(FontTool, WithoutATableGlyphKIsCharacterK)
{
    block = psf::font_block(psf::parse(Psf1(false)), 0x20, 0x7E, nullptr);
    ExpectDrawn('A', 'A');
    ExpectDrawn('~', '~');
    block = psf::font_block(psf::parse(Psf2(128, 8, false)), 0x20, 0x7E, nullptr);
    ExpectDrawn('z', 'z');
}

TEST_F(FontTool, Version2TableIsUtf8)
{
    psf::Font f = psf::parse(Psf2(5, 8, true));
    EXPECT_EQ(psf::glyph_of(f, 0xE9), 3);
    block = psf::font_block(f, 0x20, 0x7E, nullptr);
    ExpectDrawn('A', 3);
}

TEST_F(FontTool, RefusesWhatIsNotAnEightPixelFont)
{
    EXPECT_THROW(psf::parse({1, 2, 3, 4}), std::runtime_error);
    auto cut = Psf1(false);
    cut.resize(1000);
    EXPECT_THROW(psf::parse(cut), std::runtime_error);
    auto wide = psf::parse(Psf2(128, 12, false));
    EXPECT_EQ(wide.width, 12u);
    EXPECT_THROW(psf::font_block(wide, 0x20, 0x7E, nullptr), std::runtime_error);
}

} // namespace
