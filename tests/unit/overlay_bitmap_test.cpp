// Bitmaps and text on the overlay: the decoder's rows, palette and clipping,
// refused files, the text loop's layout and its limits, and the registry.
#include "runtime_fixture.h"

#include <climits>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/reference/bmp_writer.h"

namespace {

using bmp_writer::Rgb;
using Bytes = std::vector<uint8_t>;
using Bitmaps = RuntimeTest;

constexpr uint16_t T = 0x8000;
constexpr int W = OSD_WIDTH, H = OSD_HEIGHT;

uint16_t pixel_of(Rgb c) { return uint16_t(((c.r & 0xF8) << 7) + ((c.g & 0xF8) << 2) + (c.b >> 3)); }

std::vector<Rgb> Palette16()
{
    std::vector<Rgb> p;
    for (int i = 0; i < 16; i++) p.push_back({uint8_t(i * 16), uint8_t(255 - i * 8), uint8_t(i * 5)});
    return p;
}

char *chars(Bytes &b) { return reinterpret_cast<char *>(b.data()); }
std::vector<uint16_t> Canvas0() { return {Rgb_Buf[0], Rgb_Buf[0] + OSD_CANVAS_PIXELS}; }

// What drawing the bitmap at (x, y) must leave on a canvas: each pixel at its
// place if that lies on the canvas and its colour is not the transparent one.
template <class F>
std::vector<uint16_t> Model(std::vector<uint16_t> c, int x, int y, int width, int height,
                            const std::vector<Rgb> &pal, F index, Rgb clear)
{
    for (int r = 0; r < height; r++)
        for (int k = 0; k < width; k++) {
            long cx = long(x) + k, cy = long(y) + r;
            Rgb p = pal[index(k, r)];
            if (cx < 0 || cx >= W || cy < 0 || cy >= H) continue;
            if (p.r == clear.r && p.g == clear.g && p.b == clear.b) continue;
            c[cy * W + cx] = pixel_of(p);
        }
    return c;
}

TEST_F(Bitmaps, PixelIndexesArePackedMostSignificantFirst)
{
    unsigned char row[] = {0xB4, 0x1E};
    struct Case { int i, bits, want; } cases[] = {
        {0, 1, 1}, {1, 1, 0}, {5, 1, 1}, {7, 1, 0}, {11, 1, 1},
        {0, 2, 2}, {1, 2, 3}, {3, 2, 0}, {6, 2, 3}, {7, 2, 2},
        {0, 4, 0xB}, {1, 4, 0x4}, {2, 4, 0x1}, {3, 4, 0xE},
        {0, 8, 0}, {0, 3, 0}, {1, 0, 0},
    };
    for (auto &c : cases) EXPECT_EQ(Get_Bmp_Index(row, c.i, uint8_t(c.bits)), c.want) << c.i << "@" << c.bits;
}

TEST_F(Bitmaps, RowsArePaddedToWordsAndEveryByteOfThemIsRequired)
{
    auto pal = Palette16();
    Rgb none{1, 2, 3};
    struct Case { int bits, width; size_t row; } cases[] = {
        {4, 10, 8}, {1, 33, 8}, {2, 16, 4}, {1, 1, 4}, {4, 160, 80}, {1, 640, 80}, {2, 320, 80}, {2, 3, 4},
    };
    for (auto &c : cases) {
        auto idx = [&](int x, int y) { return (x * 7 + y * 3) % (1 << c.bits); };
        Bytes f = bmp_writer::make(c.bits, c.width, 3, pal, idx);
        ASSERT_EQ(f.size(), 54 + 4 * (1u << c.bits) + 3 * c.row);
        MBX_Osd_Clear_Screen();
        auto want = Model(Canvas0(), 5, 7, c.width, 3, pal, idx, none);
        EXPECT_EQ(MBX_Osd_Draw_Bitmap_Sized(chars(f), uint32_t(f.size()), 5, 7, reinterpret_cast<TAG_COLOR *>(&none)),
                  c.width);
        EXPECT_EQ(Canvas0(), want) << c.bits << " bits, " << c.width << " wide";
        // One byte short of the last row: refused, nothing drawn.
        MBX_Osd_Clear_Screen();
        EXPECT_EQ(MBX_Osd_Draw_Bitmap_Sized(chars(f), uint32_t(f.size() - 1), 5, 7, reinterpret_cast<TAG_COLOR *>(&none)), -1);
        EXPECT_EQ(Canvas0(), std::vector<uint16_t>(OSD_CANVAS_PIXELS, T));
    }
}

TEST_F(Bitmaps, UnsupportedFilesAreRefusedAndLeaveTheCanvas)
{
    Rgb none{1, 2, 3};
    auto pal = Palette16();
    auto idx = [](int x, int) { return x % 2; };
    Bytes good = bmp_writer::make(1, 8, 2, pal, idx);
    std::vector<Bytes> refused;
    for (int bits : {8, 24, 0, 3, 16}) {
        Bytes f = good;
        bmp_writer::put16(f, 28, uint32_t(bits));
        refused.push_back(f);
    }
    Bytes sig = good;
    sig[1] = 'N';
    refused.push_back(sig);
    refused.push_back(bmp_writer::make(1, 641, 1, pal, idx));  // 84-byte rows
    refused.push_back(bmp_writer::make(4, 161, 1, pal, idx));  // 84-byte rows
    refused.push_back(Bytes(good.begin(), good.begin() + 53)); // not even the headers
    for (auto &f : refused) {
        MBX_Osd_Clear_Screen();
        EXPECT_EQ(MBX_Osd_Draw_Bitmap_Sized(chars(f), uint32_t(f.size()), 0, 0, reinterpret_cast<TAG_COLOR *>(&none)), -1);
        if (f.size() >= 54) {
            EXPECT_EQ(MBX_Osd_Draw_Bitmap_To_Buffer(chars(f), 0, 0, reinterpret_cast<TAG_COLOR *>(&none)), -1);
        }
        EXPECT_EQ(Canvas0(), std::vector<uint16_t>(OSD_CANVAS_PIXELS, T));
    }
}

TEST_F(Bitmaps, TheTransparentColourLeavesTheCanvasAndOthersOverwriteIt)
{
    std::vector<Rgb> pal = {{10, 20, 30}, {255, 0, 0}};
    auto idx = [](int x, int y) { return (x + y) % 2; };
    Bytes f = bmp_writer::make(1, 6, 4, pal, idx);
    Color clear{255, 0, 0, 0}; // the second palette entry
    for (int i = 0; i < OSD_CANVAS_PIXELS; i++) Rgb_Buf[0][i] = (i % 3) ? T : 0x1234;
    auto want = Model(Canvas0(), 20, 30, 6, 4, pal, idx, {255, 0, 0});
    EXPECT_EQ(MBX_Osd_Draw_Bitmap_To_Buffer(chars(f), 20, 30, &clear), 6);
    EXPECT_EQ(Canvas0(), want);
    EXPECT_EQ(Rgb_Buf[0][30 * W + 20], pixel_of({10, 20, 30}));
    EXPECT_EQ(Rgb_Buf[0][30 * W + 21], want[30 * W + 21]);
}

TEST_F(Bitmaps, ClippedAtEveryEdgeRowByRowAndColumnByColumn)
{
    auto pal = Palette16();
    Rgb none{1, 2, 3};
    auto idx = [](int x, int y) { return (x * 5 + y * 3 + 1) % 16; };
    Bytes f = bmp_writer::make(4, 12, 20, pal, idx);
    struct Case { int x, y; } cases[] = {
        {0, 110}, {0, -5}, {-3, 0}, {155, 0}, {148, 100}, {-11, -19}, {159, 119}, {-12, 0},
        {160, 0}, {0, 120}, {0, -20}, {INT_MIN, 0}, {INT_MAX, INT_MAX}, {50, INT_MIN}, {70, 50},
    };
    for (auto &c : cases) {
        MBX_Osd_Clear_Screen();
        auto want = Model(Canvas0(), c.x, c.y, 12, 20, pal, idx, none);
        EXPECT_EQ(MBX_Osd_Draw_Bitmap_To_Buffer(chars(f), c.x, c.y, reinterpret_cast<TAG_COLOR *>(&none)), 12);
        EXPECT_EQ(Canvas0(), want) << c.x << "," << c.y;
    }
    // At y = 110 only the top 10 rows show; at y = -5 rows 5-19 land on 0-14.
    MBX_Osd_Clear_Screen();
    MBX_Osd_Draw_Bitmap_To_Buffer(chars(f), 0, 110, reinterpret_cast<TAG_COLOR *>(&none));
    EXPECT_EQ(Rgb_Buf[0][119 * W], pixel_of(pal[idx(0, 9)]));
    MBX_Osd_Clear_Screen();
    MBX_Osd_Draw_Bitmap_To_Buffer(chars(f), 0, -5, reinterpret_cast<TAG_COLOR *>(&none));
    EXPECT_EQ(Rgb_Buf[0][0], pixel_of(pal[idx(0, 5)]));
    EXPECT_EQ(Rgb_Buf[0][14 * W], pixel_of(pal[idx(0, 19)]));
    EXPECT_EQ(Rgb_Buf[0][15 * W], T);

    // A negative height draws nothing and still answers the width.
    Bytes upside = f;
    bmp_writer::put32(upside, 22, uint32_t(-20));
    MBX_Osd_Clear_Screen();
    EXPECT_EQ(MBX_Osd_Draw_Bitmap_To_Buffer(chars(upside), 10, 10, reinterpret_cast<TAG_COLOR *>(&none)), 12);
    EXPECT_EQ(Canvas0(), std::vector<uint16_t>(OSD_CANVAS_PIXELS, T));

    // So does a negative width: its rows hold no pixels.
    Bytes backwards = f;
    bmp_writer::put32(backwards, 18, uint32_t(-8));
    EXPECT_EQ(MBX_Osd_Draw_Bitmap_Sized(chars(backwards), uint32_t(backwards.size()), 10, 10,
                                        reinterpret_cast<TAG_COLOR *>(&none)), -8);
    EXPECT_EQ(Canvas0(), std::vector<uint16_t>(OSD_CANVAS_PIXELS, T));
}

TEST_F(Bitmaps, CompareIdMatchesAPrefix)
{
    char packed[] = "BMPS\x02";
    EXPECT_EQ(Compare_ID(packed, "BMPS"), 1);
    EXPECT_EQ(Compare_ID(packed, "BMP"), 1);
    EXPECT_EQ(Compare_ID(packed, ""), 1);
    EXPECT_EQ(Compare_ID(packed, "BMPT"), 0);
    EXPECT_EQ(Compare_ID(packed, "ENDS"), 0);
}

// ---- Text --------------------------------------------------------------------

// Glyph k (character 0x20 + k) is 8 x 16: row 0 spells k in binary, ink for a
// set bit (index 0), and row 15 is all ink, so the glyph at a place can be read
// back from the canvas.
Bytes Glyph(int k, int width = 8)
{
    return bmp_writer::make(1, width, 16, {{0, 0, 0}, {255, 255, 255}}, [=](int x, int y) {
        if (y == 15) return 0;
        if (y == 0 && x < 8) return (k >> (7 - x)) & 1 ? 0 : 1;
        return 1;
    });
}

Bytes Font(int glyphs, std::map<int, int> widths = {})
{
    std::vector<Bytes> g;
    for (int k = 0; k < glyphs; k++) g.push_back(Glyph(k, widths.count(k) ? widths[k] : 8));
    return bmp_writer::font(g);
}

using Text = RuntimeTest;

const uint16_t ink = 0x7FFF; // white, the start text colour

// The glyph whose bottom row starts at (x, y + 15), or -1.
int GlyphAt(int x, int y)
{
    if (Rgb_Buf[0][(y + 15) * W + x] != ink) return -1;
    int k = 0;
    for (int i = 0; i < 8; i++) k = k * 2 + (Rgb_Buf[0][y * W + x + i] == ink);
    return k;
}

class TextTest : public Text {
protected:
    Bytes font = Font(96);
    void SetUp() override
    {
        Text::SetUp();
        MBX_Osd_Set_Text_Font(chars(font), uint32_t(font.size()));
        MBX_Osd_Clear_Screen();
    }
    void ExpectFlagsClear() { EXPECT_EQ(Osd_Flag & (OSD_FLAG_GLYPH_MODE | OSD_FLAG_WRAP_REQUEST), 0u); }
};

TEST_F(TextTest, CharactersFollowEachOtherFromTheLeftBoundary)
{
    EXPECT_EQ(MBX_Osd_Draw_Text(0, 0, "AB"), 2);
    EXPECT_EQ(GlyphAt(2, 0), 'A' - 0x20);
    EXPECT_EQ(GlyphAt(12, 0), 'B' - 0x20);
    EXPECT_EQ(Rgb_Buf[0][0 * W + 10], T); // the gap and index 1 stay transparent
    ExpectFlagsClear();

    MBX_Osd_Clear_Screen();
    Color green{0, 255, 0, 9};
    MBX_Osd_Set_Text_Color(&green);
    MBX_Osd_Set_Text_Interval(5, 2);
    EXPECT_EQ(MBX_Osd_Draw_Text(10, 20, const_cast<char *>("%d!"), 7), 2);
    EXPECT_EQ(Rgb_Buf[0][35 * W + 12], 0x03E0);
    EXPECT_EQ(Rgb_Buf[0][35 * W + 12 + 13], 0x03E0); // next glyph 8 + 5 further
    EXPECT_EQ(Rgb_Buf[0][35 * W + 12 + 8], T);
}

TEST_F(TextTest, AGlyphThatReachesTheRightBoundaryStartsTheNextLine)
{
    std::string text(17, 'C');
    text[15] = 'D';
    EXPECT_EQ(MBX_Osd_Draw_Text(0, 0, text.c_str()), 17);
    EXPECT_EQ(GlyphAt(142, 0), 'C' - 0x20); // 142 + 8 < 158
    EXPECT_EQ(Rgb_Buf[0][15 * W + 152], T);  // 152 + 8 >= 158: not here
    EXPECT_EQ(GlyphAt(2, 18), 'D' - 0x20);  // but at column 2, 16 + 2 rows lower
    EXPECT_EQ(GlyphAt(12, 18), 'C' - 0x20);
    ExpectFlagsClear();
}

TEST_F(TextTest, ControlAndHighCharactersPrintAsQuestionMarks)
{
    EXPECT_EQ(MBX_Osd_Draw_Text(0, 0, "a\nb\x80\xFF"), 5);
    EXPECT_STREQ(MBX_Print_Buffer, "a?b??");
    EXPECT_EQ(GlyphAt(2, 0), 'a' - 0x20);
    EXPECT_EQ(GlyphAt(12, 0), '?' - 0x20);
    EXPECT_EQ(GlyphAt(22, 0), 'b' - 0x20);
    EXPECT_EQ(GlyphAt(42, 0), '?' - 0x20);
    ExpectFlagsClear();
}

TEST_F(TextTest, NothingToDrawStillAnswersTheLength)
{
    EXPECT_EQ(MBX_Osd_Draw_Text(0, 0, "%s", ""), 0);
    ExpectFlagsClear();
    EXPECT_EQ(MBX_Osd_Draw_Text(0, 121, "ABC"), 3);
    EXPECT_EQ(MBX_Osd_Draw_Text(0, -16, "ABC"), 3);
    EXPECT_EQ(MBX_Osd_Draw_Text(-200, 0, "ABC"), 3);
    EXPECT_EQ(Canvas0(), std::vector<uint16_t>(OSD_CANVAS_PIXELS, T));
    ExpectFlagsClear();
    // The text is cut to the 511 characters the buffer holds.
    std::string longest(700, 'x');
    EXPECT_EQ(MBX_Osd_Draw_Text(0, 200, const_cast<char *>("%s"), longest.c_str()), 511);
    EXPECT_EQ(std::strlen(MBX_Print_Buffer), 511u);
}

TEST_F(TextTest, MissingGlyphsBecomeQuestionMarksOrFixedBlanks)
{
    Bytes small = Font(40); // up to 'G'; holds '?' (index 31)
    MBX_Osd_Set_Text_Font(chars(small), uint32_t(small.size()));
    MBX_Osd_Draw_Text(0, 0, "AZA");
    EXPECT_EQ(GlyphAt(2, 0), 'A' - 0x20);
    EXPECT_EQ(GlyphAt(12, 0), '?' - 0x20);
    EXPECT_EQ(GlyphAt(22, 0), 'A' - 0x20);

    Bytes tiny = Font(10); // no '?' either: a blank of 4 + the interval
    MBX_Osd_Set_Text_Font(chars(tiny), uint32_t(tiny.size()));
    MBX_Osd_Clear_Screen();
    MBX_Osd_Draw_Text(0, 0, "!Z!");
    EXPECT_EQ(GlyphAt(2, 0), 1);
    EXPECT_EQ(GlyphAt(12 + 6, 0), 1);

    // A count word larger than the font can hold is cut to its table, and a
    // glyph whose offset or bitmap leaves the font is refused (advance -1).
    Bytes bad = Font(3);
    bmp_writer::put32(bad, 0, 0xFFFFFFFFu);
    bmp_writer::put32(bad, 4 + 4 * 1, uint32_t(bad.size()));
    bad.resize(bad.size() - 10); // glyph 2 loses the end of its rows
    MBX_Osd_Set_Text_Font(chars(bad), uint32_t(bad.size()));
    MBX_Osd_Clear_Screen();
    EXPECT_EQ(MBX_Osd_Draw_Text(0, 0, " !\"#A"), 5);
    EXPECT_EQ(GlyphAt(2, 0), 0);
    EXPECT_EQ(Rgb_Buf[0][15 * W + 12], T);
    ExpectFlagsClear();

    MBX_Osd_Set_Text_Font(nullptr, 0);
    EXPECT_EQ(MBX_Osd_Draw_Text(0, 0, "no font"), 7);
    ExpectFlagsClear();
}

TEST_F(TextTest, AGlyphThatFitsNoLineIsDroppedAndTheLoopEnds)
{
    Bytes wide = Font(96, {{'W' - 0x20, 160}});
    MBX_Osd_Set_Text_Font(chars(wide), uint32_t(wide.size()));
    EXPECT_EQ(MBX_Osd_Draw_Text(0, 0, "AWB"), 3);
    EXPECT_EQ(GlyphAt(2, 0), 'A' - 0x20);
    EXPECT_EQ(GlyphAt(2, 18), 'B' - 0x20); // W went to a new line, fitted there neither, and was dropped
    EXPECT_EQ(GlyphAt(2, 36), -1);
    ExpectFlagsClear();

    // Boundaries crossed, or a right margin wider than the canvas: nothing fits.
    for (auto [l, r] : {std::pair{100u, 100u}, {2u, 300u}, {0xFFFFFFF0u, 2u}}) {
        MBX_Osd_Set_Text_Boundary(l, r);
        MBX_Osd_Clear_Screen();
        EXPECT_EQ(MBX_Osd_Draw_Text(0, 0, "ABCDEFGH"), 8);
        EXPECT_EQ(Canvas0(), std::vector<uint16_t>(OSD_CANVAS_PIXELS, T)) << l << " " << r;
        ExpectFlagsClear();
    }
}

// ---- Registry ------------------------------------------------------------------

using Registry = RuntimeTest;

uint32_t Word(size_t at)
{
    uint32_t v;
    std::memcpy(&v, Osd_Bmp_Buffer + at, 4);
    return v;
}

TEST_F(Registry, PacksInTheSharedLayoutAndDrawsByIndex)
{
    std::vector<Rgb> pal = {{255, 0, 0}, {0, 0, 255}};
    Bytes a = bmp_writer::make(1, 4, 4, pal, [](int, int) { return 0; });
    Bytes b = bmp_writer::make(1, 4, 4, pal, [](int, int) { return 1; });
    Bytes c = bmp_writer::make(2, 3, 2, {{0, 255, 0}}, [](int, int) { return 0; });
    Color none{1, 2, 3, 0};

    MBX_Osd_Clear_Screen();
    MBX_Osd_Draw_Bitmap(0, 0, 0, &none); // nothing packed yet
    EXPECT_EQ(Canvas0(), std::vector<uint16_t>(OSD_CANVAS_PIXELS, T));
    EXPECT_EQ(MBX_Osd_Pack_Bmps_Send(), int(PACK_BMPS_EMPTY));

    MBX_Osd_Pack_Bmps_Open();
    EXPECT_EQ(MBX_Osd_Pack_Bmps(chars(a), uint32_t(a.size())), 1);
    EXPECT_EQ(MBX_Osd_Pack_Bmps(chars(b), uint32_t(b.size())), 2);
    EXPECT_EQ(MBX_Osd_Pack_Bmps(chars(c), uint32_t(c.size())), 3);
    EXPECT_EQ(MBX_Osd_Pack_Bmps_Send(), int(PACK_BMPS_OK));
    MBX_Osd_Pack_Bmps_Close();
    EXPECT_EQ(Osd_Count, 0u);

    EXPECT_EQ(std::string(Osd_Bmp_Buffer, 4), "BMPS");
    EXPECT_EQ(Word(4), 3u);
    const uint32_t o0 = 12 + 4 * 3;
    EXPECT_EQ(Word(8), o0);
    EXPECT_EQ(Word(12), o0 + a.size());
    EXPECT_EQ(Word(16), o0 + a.size() + b.size());
    EXPECT_EQ(Word(20), o0 + a.size() + b.size() + c.size());
    EXPECT_EQ(std::string(Osd_Bmp_Buffer + Word(20), 4), "ENDS");
    EXPECT_EQ(0, std::memcmp(Osd_Bmp_Buffer + Word(12), b.data(), b.size()));

    // Still drawable after Close; indexes 0 to 2 only.
    MBX_Osd_Draw_Bitmap(1, 10, 10, &none);
    EXPECT_EQ(Rgb_Buf[0][10 * W + 10], pixel_of({0, 0, 255}));
    MBX_Osd_Draw_Bitmap(2, 20, 10, &none);
    EXPECT_EQ(Rgb_Buf[0][10 * W + 20], pixel_of({0, 255, 0}));
    auto before = Canvas0();
    for (int k : {3, 5, 255, -1}) MBX_Osd_Draw_Bitmap(char(k), 0, 0, &none);
    EXPECT_EQ(Canvas0(), before);

    // A set that does not fit is refused before anything is written: the last
    // packed image stays whole.
    const std::vector<char> buffer(Osd_Bmp_Buffer, Osd_Bmp_Buffer + PACKED_BMPS_SIZE);
    Bytes big(30000);
    MBX_Osd_Pack_Bmps(chars(a), uint32_t(a.size()));
    MBX_Osd_Pack_Bmps(chars(big), uint32_t(big.size()));
    MBX_Osd_Pack_Bmps(chars(big), uint32_t(big.size()));
    EXPECT_EQ(MBX_Osd_Pack_Bmps_Send(), int(PACK_BMPS_FULL));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), Osd_Bmp_Buffer));
    MBX_Osd_Draw_Bitmap(0, 30, 10, &none);
    EXPECT_EQ(Rgb_Buf[0][10 * W + 30], pixel_of({255, 0, 0}));
}

TEST_F(Registry, LimitsOfCountAndSize)
{
    char file[4] = {};
    for (int i = 1; i <= 256; i++) ASSERT_EQ(MBX_Osd_Pack_Bmps(file, 4), i);
    EXPECT_EQ(MBX_Osd_Pack_Bmps(file, 4), int(PACK_BMPS_FULL));
    EXPECT_EQ(Osd_Count, 256u);

    // One file 20 bytes short of the buffer fills it exactly; one byte more does not fit.
    Bytes exact(PACKED_BMPS_SIZE - 20, 0x5A);
    for (auto [size, want] : {std::pair{exact.size(), PACK_BMPS_OK}, {exact.size() + 1, PACK_BMPS_FULL},
                              {size_t(UINT32_MAX), PACK_BMPS_FULL}}) {
        MBX_Osd_Pack_Bmps_Open();
        MBX_Osd_Pack_Bmps(chars(exact), uint32_t(size));
        EXPECT_EQ(MBX_Osd_Pack_Bmps_Send(), int(want)) << size;
    }
    EXPECT_EQ(std::string(Osd_Bmp_Buffer + PACKED_BMPS_SIZE - 4, 4), "ENDS");
    // Two files whose sizes add up past 2^32 cannot slip through by wrapping.
    MBX_Osd_Pack_Bmps_Open();
    MBX_Osd_Pack_Bmps(chars(exact), 100);
    MBX_Osd_Pack_Bmps(chars(exact), 0xFFFFFFF0u);
    EXPECT_EQ(MBX_Osd_Pack_Bmps_Send(), int(PACK_BMPS_FULL));
}

TEST_F(Registry, ATableThatLeavesTheBufferDrawsNothing)
{
    Color none{1, 2, 3, 0};
    Bytes a = bmp_writer::make(4, 8, 8, Palette16(), [](int x, int) { return x; });
    MBX_Osd_Pack_Bmps(chars(a), uint32_t(a.size()));
    ASSERT_EQ(MBX_Osd_Pack_Bmps_Send(), int(PACK_BMPS_OK));
    MBX_Osd_Clear_Screen();
    struct Case { uint32_t count, start, end; } cases[] = {
        {2, 16, 100000}, {1, 16, 0xFFFFFFFFu}, {1, 200, 100}, {1, PACKED_BMPS_SIZE, PACKED_BMPS_SIZE},
        {1, 16, 20}, // a file cut short by its table is refused by the decoder
    };
    for (auto &c : cases) {
        std::memcpy(Osd_Bmp_Buffer + 4, &c.count, 4);
        std::memcpy(Osd_Bmp_Buffer + 8, &c.start, 4);
        std::memcpy(Osd_Bmp_Buffer + 12, &c.end, 4);
        MBX_Osd_Draw_Bitmap(0, 0, 0, &none);
        if (c.count == 2) MBX_Osd_Draw_Bitmap(1, 0, 0, &none);
        EXPECT_EQ(Canvas0(), std::vector<uint16_t>(OSD_CANVAS_PIXELS, T)) << c.start << " " << c.end;
    }
    std::memcpy(Osd_Bmp_Buffer, "BMPX", 4);
    MBX_Osd_Draw_Bitmap(0, 0, 0, &none);
    EXPECT_EQ(Canvas0(), std::vector<uint16_t>(OSD_CANVAS_PIXELS, T));
}

// The overlay's widths and fits, against what MBX_Osd_Draw_Text draws: the
// glyphs' bottom rows are all ink, so on row 15 each glyph of the first line
// is one run of ink, from the line's first pixel to its last.
TEST_F(TextTest, OsdTextWidthAndFitMatchTheDrawing)
{
    std::mt19937 rng(27); // fixed: the same cases every run
    for (int round = 0; round < 200; round++) {
        std::map<int, int> widths;
        for (int k = 0; k < 96; k++) widths[k] = 1 + int(rng() % 12);
        Bytes f = Font(96, widths);
        MBX_Osd_Set_Text_Font(chars(f), uint32_t(f.size()));
        const unsigned gap = 1 + rng() % 4;
        MBX_Osd_Set_Text_Interval(gap, 2);
        std::string text;
        for (int n = 1 + int(rng() % 30); n > 0; n--) text += char(0x20 + rng() % 0x62); // a few beyond 0x7F
        const int x = int(rng() % 40);
        SCOPED_TRACE(text + " at " + std::to_string(x));

        MBX_Osd_Clear_Screen();
        MBX_Osd_Draw_Text(x, 0, "%s", text.c_str());
        int runs = 0, first = -1, last = -1;
        for (int px = 0; px < W; px++) {
            const bool ink_here = Rgb_Buf[0][15 * W + px] == ink;
            if (ink_here && (px == 0 || Rgb_Buf[0][15 * W + px - 1] != ink)) runs++;
            if (ink_here) last = px, first = first < 0 ? px : first;
        }
        const int fit = GetOsdTextFit(x, text.c_str());
        EXPECT_EQ(fit, runs);
        const std::string line = text.substr(0, size_t(fit));
        EXPECT_EQ(GetOsdTextWidth(line.c_str()), fit ? last - first + 1 : 0);
    }

    MBX_Osd_Set_Text_Font(nullptr, 0);
    EXPECT_EQ(GetOsdTextWidth("A"), 0);
    EXPECT_EQ(GetOsdTextFit(0, "A"), 0);
}

} // namespace
