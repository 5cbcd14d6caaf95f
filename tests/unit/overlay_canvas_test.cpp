// The overlay's canvas primitives: colour conversion, rectangles, fills and
// the scroll, checked pixel by pixel over the whole drawing canvas.
#include "runtime_fixture.h"

#include <climits>
#include <functional>
#include <random>
#include <vector>

namespace {

using Canvas = RuntimeTest;

// Bit 15 alone. The three five-bit colour fields fill bits 0 to 14, so no opaque colour can
// convert to this value.
constexpr uint16_t T = 0x8000;
constexpr int W = OSD_WIDTH, H = OSD_HEIGHT;
Color red{255, 0, 0, 0};

// Pixels lie row after row, so (x, y) is at y * 160 + x. There is no bounds check: callers must
// keep x in 0-159 and y in 0-119.
uint16_t &px(int canvas, int x, int y) { return Rgb_Buf[canvas][y * W + x]; }

// Every pixel of the canvas is `inside(x, y) ? value : background`.
::testing::AssertionResult CanvasIs(int canvas, std::function<bool(int, int)> inside,
                                    uint16_t value, uint16_t background)
{
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint16_t want = inside(x, y) ? value : background;
            // The first wrong pixel ends the scan, so a failure names the topmost one, and the
            // leftmost in its row.
            if (px(canvas, x, y) != want)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << px(canvas, x, y)
                       << ", want " << want;
        }
    return ::testing::AssertionSuccess();
}

// All four edges belong to the box, so box(7, 9, 7, 9) is one pixel. The corners must come in
// order: with l > r or t > b it matches nothing.
auto box(int l, int t, int r, int b)
{
    return [=](int x, int y) { return x >= l && x <= r && y >= t && y <= b; };
}
// As the `inside` argument this makes CanvasIs compare the whole canvas with `background`; its
// `value` argument then plays no part.
auto nothing = [](int, int) { return false; };

TEST_F(Canvas, ColourConversionKeepsTheTopFiveBitsAndMapsTransparentToOneValue)
{
    // Each channel loses its low three bits: 0x12, 0x34, 0x56 become 2, 6, 10, and (2 << 10) + (6
    // << 5) + 10 is 0x08CA. A non-zero fourth byte gives 0x8000 whatever the colour, as the last
    // two cases show.
    struct Case { Color c; uint16_t pixel; } cases[] = {
        {{255, 0, 0, 0}, 0x7C00},       {{0, 255, 0, 0}, 0x03E0},
        {{0, 0, 255, 0}, 0x001F},       {{255, 255, 255, 0}, 0x7FFF},
        {{7, 7, 7, 0}, 0x0000},         {{0x12, 0x34, 0x56, 0}, 0x08CA},
        {{255, 255, 255, 1}, 0x8000},   {{12, 34, 56, 0xFF}, 0x8000},
    };
    for (auto &c : cases) EXPECT_EQ(MBX_Osd_Color_To_Pixel(&c.c), c.pixel);
}

TEST_F(Canvas, FilledRectanglesOrderTheirCornersAndClip)
{
    struct Case { int lx, ty, rx, by; std::function<bool(int, int)> want; } cases[] = {
        {20, 30, 10, 5, box(10, 5, 20, 30)},
        {10, 5, 20, 30, box(10, 5, 20, 30)},
        {-10, -10, 5, 5, box(0, 0, 5, 5)},
        {150, 100, 300, 300, box(150, 100, 159, 119)},
        {-20, 10, -1, 50, nothing},
        {10, -30, 20, -1, nothing},
        {160, 10, 200, 20, nothing},
        {10, 120, 20, 200, nothing},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN, box(0, 0, 159, 119)},
        {7, 9, 7, 9, box(7, 9, 7, 9)},
    };
    for (auto &c : cases) {
        // Without a fresh canvas, red pixels from the case before would count against this one.
        MBX_Osd_Clear_Screen();
        MBX_Osd_Set_Rectangle(c.lx, c.ty, c.rx, c.by, &red);
        EXPECT_TRUE(CanvasIs(0, c.want, 0x7C00, T)) << c.lx << "," << c.ty << "," << c.rx << "," << c.by;
    }
    // The background is now red, so the cleared corner stands out. The corners are passed in
    // reverse to show that clearing orders them too.
    MBX_Osd_Set_Screen(&red);
    MBX_Osd_Clear_Rectangle(159, 119, 150, 110);
    EXPECT_TRUE(CanvasIs(0, box(150, 110, 159, 119), T, 0x7C00));
}

// The frame of the box (lx, ty)..(rx + w - 1, by + w - 1), w thick.
auto outline(int lx, int ty, int rx, int by, int w)
{
    // rx and by are where the right and bottom bands start, not where they end. For (10, 10, 20,
    // 20) and w = 3 the bands cover 10-12 and 20-22, leaving 13-19 open. The corners must be in
    // order, and rx + w - 1 must fit an int.
    return [=](int x, int y) {
        bool in = x >= lx && x <= rx + w - 1 && y >= ty && y <= by + w - 1;
        return in && (x < lx + w || x >= rx || y < ty + w || y >= by);
    };
}

TEST_F(Canvas, OutlinesGrowRightAndDownAndClipToTheCanvas)
{
    MBX_Osd_Set_Linewidth(3);
    // At (-5, -5, 4, 4) the left and top bands lie off the canvas, and only the bands at 4-6 show.
    // The full int range expects `nothing`, since its bands are all far outside; `outline` itself
    // would overflow with INT_MAX.
    struct Case { int lx, ty, rx, by; std::function<bool(int, int)> want; } cases[] = {
        {10, 10, 20, 20, outline(10, 10, 20, 20, 3)},
        {20, 20, 10, 10, outline(10, 10, 20, 20, 3)},
        {150, 110, 158, 118, outline(150, 110, 158, 118, 3)},
        {-5, -5, 4, 4, outline(-5, -5, 4, 4, 3)},
        {10, 130, 20, 140, nothing},
        {-30, 10, -3, 20, outline(-30, 10, -3, 20, 3)}, // entirely left: nothing in the canvas
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, nothing},
        {5, 5, 6, 6, outline(5, 5, 6, 6, 3)},          // thicker than the box: solid
    };
    for (auto &c : cases) {
        MBX_Osd_Clear_Screen();
        MBX_Osd_Draw_Rectangle(c.lx, c.ty, c.rx, c.by, &red);
        EXPECT_TRUE(CanvasIs(0, c.want, 0x7C00, T)) << c.lx << "," << c.ty << "," << c.rx << "," << c.by;
    }
    // The expected picture of (10, 10, 20, 20): bands across columns 10-22, the inside untouched.
    MBX_Osd_Clear_Screen();
    MBX_Osd_Draw_Rectangle(10, 10, 20, 20, &red);
    // Column 22 is the last of the right band and 23 the first outside it; 13 and 19 are the first
    // and last of the open inside.
    EXPECT_EQ(px(0, 22, 12), 0x7C00);
    EXPECT_EQ(px(0, 12, 22), 0x7C00);
    EXPECT_EQ(px(0, 13, 13), T);
    EXPECT_EQ(px(0, 19, 19), T);
    EXPECT_EQ(px(0, 23, 12), T);
}

TEST_F(Canvas, OutlineBeforeAnySetterPaintsNothing)
{
    // A test starts with a line width of 0, and an outline that thick has no bands to paint.
    EXPECT_EQ(Linewidth, 0u);
    MBX_Osd_Clear_Screen();
    MBX_Osd_Draw_Rectangle(10, 10, 20, 20, &red);
    EXPECT_TRUE(CanvasIs(0, nothing, 0, T));
}

TEST_F(Canvas, PrimitivesPaintOnlyTheDrawingCanvas)
{
    Color green{0, 255, 0, 0};
    MBX_Osd_Set_Screen(&green);
    EXPECT_TRUE(CanvasIs(0, nothing, 0, 0x03E0));
    EXPECT_TRUE(CanvasIs(1, nothing, 0, 0x0000));

    // Setting this bit makes canvas 1 the drawing canvas. Canvas 0 must then keep the green it got
    // before, which the last check confirms.
    Osd_Flag = OSD_FLAG_CANVAS_SELECT;
    MBX_Osd_Clear_Screen();
    MBX_Osd_Set_Rectangle(0, 0, 3, 3, &red);
    EXPECT_TRUE(CanvasIs(1, box(0, 0, 3, 3), 0x7C00, T));
    EXPECT_TRUE(CanvasIs(0, nothing, 0, 0x03E0));
}

// Scroll, modelled pixel by pixel: the region is cleared, then every pixel of
// it lands at its moved position if that lies on the canvas.
std::vector<uint16_t> ScrollModel(std::vector<uint16_t> c, int lx, int ty, int rx, int by, int mx, int my)
{
    // Corners are not put in order here, unlike for rectangles: a reversed region changes nothing.
    // lx = 160 passes this test, but clipping rx to 159 makes lx >= rx below, so the canvas is
    // unchanged as well.
    if ((mx == 0 && my == 0) || lx > W || ty > H || rx < 0 || by < 0) return c;
    lx = std::max(lx, 0), rx = std::min(rx, W - 1), ty = std::max(ty, 0), by = std::min(by, H - 1);
    // A region one column or one row wide after clipping does not move either, hence >= and not >.
    if (lx >= rx || ty >= by) return c;
    std::vector<uint16_t> out = c;
    for (int y = ty; y <= by; y++)
        for (int x = lx; x <= rx; x++) out[y * W + x] = T;
    // Source pixels are read from `c`, never from `out`. When 40-80 moves to 60-100, columns 60-80
    // are both source and target, and reading `out` would pick up pixels already cleared or
    // overwritten.
    for (int y = ty; y <= by; y++)
        for (int x = lx; x <= rx; x++) {
            // The sums are taken in long because a shift of INT_MAX added to a column above 0 does
            // not fit an int.
            long dx = long(x) + mx, dy = long(y) + my;
            if (dx >= 0 && dx < W && dy >= 0 && dy < H) out[dy * W + dx] = c[y * W + x];
        }
    return out;
}

std::vector<uint16_t> Patterned()
{
    std::vector<uint16_t> c(OSD_CANVAS_PIXELS);
    // The 160 x 120 = 19200 values are all different and below 0x8000, so a pixel from the wrong
    // place, or one wrongly cleared, cannot pass for the right one.
    for (int i = 0; i < OSD_CANVAS_PIXELS; i++) c[i] = static_cast<uint16_t>(i & 0x7FFF);
    return c;
}

TEST_F(Canvas, ScrollMovesTheRegionAndClearsWhatItLeaves)
{
    const std::vector<uint16_t> before = Patterned();
    // Each call starts from the same pattern and returns a copy, so cases do not build on one
    // another and earlier results stay valid.
    auto scroll = [&](int lx, int ty, int rx, int by, int mx, int my) {
        std::copy(before.begin(), before.end(), Rgb_Buf[0]);
        MBX_Osd_ScrollRectangle(lx, ty, rx, by, mx, my);
        return std::vector<uint16_t>(Rgb_Buf[0], Rgb_Buf[0] + OSD_CANVAS_PIXELS);
    };

    // Up by 18: rows 18-119 to 0-101, rows 102-119 transparent.
    auto up = scroll(0, 0, 159, 119, 0, -18);
    EXPECT_EQ(up[0], before[18 * W]);
    EXPECT_EQ(up[101 * W + 159], before[119 * W + 159]);
    EXPECT_EQ(up[102 * W], T);
    EXPECT_EQ(up[119 * W + 159], T);
    // Left by 10: columns 10-159 to 0-149, 150-159 transparent.
    auto left = scroll(0, 0, 159, 119, -10, 0);
    EXPECT_EQ(left[5 * W + 0], before[5 * W + 10]);
    EXPECT_EQ(left[5 * W + 149], before[5 * W + 159]);
    EXPECT_EQ(left[5 * W + 150], T);
    // A region moved right over its neighbours: 40-80 to 60-100.
    auto right = scroll(40, 40, 80, 60, 20, 0);
    // Columns 40-59 are left behind and become transparent, so 59 is the last cleared one. Column
    // 101 and row 39 lie just outside the target and keep their pixels.
    EXPECT_EQ(right[50 * W + 60], before[50 * W + 40]);
    EXPECT_EQ(right[50 * W + 100], before[50 * W + 80]);
    EXPECT_EQ(right[50 * W + 59], T);
    EXPECT_EQ(right[50 * W + 101], before[50 * W + 101]);
    EXPECT_EQ(right[39 * W + 60], before[39 * W + 60]);

    // `unchanged` is written out by hand, so it still catches a scroll and a model that agree on
    // the same wrong answer about whether anything moves.
    struct Case { int lx, ty, rx, by, mx, my; bool unchanged; } cases[] = {
        {0, 0, 159, 119, 0, -18, false}, {0, 0, 159, 119, -10, 0, false},
        {40, 40, 80, 60, 20, 0, false},  {10, 10, 50, 50, 0, 0, true},
        {10, 10, 10, 50, 3, 3, true},    {10, 10, 50, 10, 3, 3, true},
        {50, 10, 10, 50, 3, 3, true},    {161, 0, 170, 50, -20, 0, true},
        {0, 121, 50, 150, 0, -20, true}, {-50, -50, -1, 10, 5, 5, true},
        {160, 0, 200, 50, -5, 0, true},  {20, 20, 60, 60, -200, 0, false},
        {20, 20, 60, 60, 0, 300, false}, {-10, -10, 200, 200, 7, 5, false},
        {30, 30, 90, 90, 15, 12, false}, {30, 30, 90, 90, -15, -12, false},
        {0, 0, 159, 119, INT_MIN, INT_MAX, false}, {0, 0, 159, 119, INT_MAX, 0, false},
    };
    for (auto &c : cases) {
        auto got = scroll(c.lx, c.ty, c.rx, c.by, c.mx, c.my);
        EXPECT_EQ(got, ScrollModel(before, c.lx, c.ty, c.rx, c.by, c.mx, c.my))
            << c.lx << "," << c.ty << "," << c.rx << "," << c.by << " by " << c.mx << "," << c.my;
        EXPECT_EQ(got == before, c.unchanged) << c.lx << "," << c.ty << " by " << c.mx << "," << c.my;
    }
    // Moved wholly off the canvas: the region only becomes transparent.
    auto gone = scroll(20, 20, 60, 60, -200, 0);
    // Columns 20-60 would land on -180 to -140, so no pixel arrives. Column 0 is outside the
    // region and keeps its value.
    EXPECT_EQ(gone[20 * W + 20], T);
    EXPECT_EQ(gone[20 * W + 0], before[20 * W + 0]);

    // The fixed seed makes a failure repeatable. The ranges reach past every edge and the corners
    // are drawn independently, so reversed and off-canvas regions come up along with ordinary
    // overlapping moves.
    std::mt19937 rng(7);
    for (int i = 0; i < 300; i++) {
        auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        int lx = r(-40, 200), ty = r(-40, 160), rx = r(-40, 200), by = r(-40, 160);
        int mx = r(-170, 170), my = r(-130, 130);
        EXPECT_EQ(scroll(lx, ty, rx, by, mx, my), ScrollModel(before, lx, ty, rx, by, mx, my))
            << lx << "," << ty << "," << rx << "," << by << " by " << mx << "," << my;
    }
}

} // namespace
