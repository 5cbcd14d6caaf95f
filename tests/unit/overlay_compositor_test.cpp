// Compositing: Open and Show, the chroma gains, and the per-frame routine,
// whose output must equal a plain evaluation of the blending formulas.
#include "runtime_fixture.h"

#include <array>
#include <random>
#include <vector>

#include "tests/reference/overlay_reference.h"

namespace {

using Compositor = RuntimeTest;
using Frame = std::vector<uint8_t>;

constexpr uint16_t T = 0x8000;

Frame Uniform(uint8_t y0, uint8_t u, uint8_t y1, uint8_t v)
{
    Frame f(OSD_CANVAS_BYTES);
    for (size_t i = 0; i < f.size(); i += 4) f[i] = y0, f[i + 1] = u, f[i + 2] = y1, f[i + 3] = v;
    return f;
}

Frame Random(std::mt19937 &rng)
{
    Frame f(OSD_CANVAS_BYTES);
    for (auto &b : f) b = static_cast<uint8_t>(rng());
    return f;
}

void Composite(Frame &f, unsigned long w = OSD_WIDTH, unsigned long h = OSD_HEIGHT)
{
    MBX_Osd_Draw_Buffer_To_Yuv(reinterpret_cast<uintptr_t>(f.data()), w, h);
}

std::array<uint8_t, 4> Pair(const Frame &f, int k) { return {f[4 * k], f[4 * k + 1], f[4 * k + 2], f[4 * k + 3]}; }

TEST_F(Compositor, OpenResetsEverythingAndAttachesTheCompositor)
{
    Osd_Flag = OSD_FLAG_CMD_PENDING | OSD_FLAG_SHOWN | OSD_FLAG_CANVAS_SELECT | OSD_FLAG_YUV_MASK;
    std::fill(&Rgb_Buf[0][0], &Rgb_Buf[1][OSD_CANVAS_PIXELS - 1] + 1, 0x1234);
    Osd_Yuv_Mask_Cb = 3, Osd_Yuv_Mask_Cr = 900;
    MBX_Osd_Set_Text_Boundary(9, 40);
    MBX_Osd_Set_Text_Interval(7, 8);
    Color c{1, 2, 3, 0};
    MBX_Osd_Set_Text_Color(&c);

    MBX_Osd_Open();

    EXPECT_EQ(Osd_Flag, 0u);
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < OSD_CANVAS_PIXELS; i++) ASSERT_EQ(Rgb_Buf[k][i], T) << k << " " << i;
    EXPECT_EQ(Linewidth, 1u);
    EXPECT_EQ(tLeftBoundary, 2u);
    EXPECT_EQ(tRightBoundary, 158u);
    EXPECT_EQ(tCharInterval, 2u);
    EXPECT_EQ(tLineInterval, 2u);
    EXPECT_EQ(tColor.R, 255);
    EXPECT_EQ(tColor.G, 255);
    EXPECT_EQ(tColor.B, 255);
    EXPECT_EQ(tColor.Transparent, 0);
    EXPECT_EQ(Osd_Yuv_Mask_Cb, 64u);
    EXPECT_EQ(Osd_Yuv_Mask_Cr, 64u);
    ASSERT_EQ(fw().names(), std::vector<std::string>{"ZOPI_AttachVideoProc"});
    EXPECT_EQ(fw().video_proc, reinterpret_cast<uintptr_t>(&MBX_Osd_Draw_Buffer_To_Yuv));
}

TEST_F(Compositor, ShowSwapsTheCanvasesAndCarriesThePictureOver)
{
    MBX_Osd_Open();
    Color red{255, 0, 0, 0}, blue{0, 0, 255, 0};
    MBX_Osd_Set_Rectangle(0, 0, 9, 9, &red);
    MBX_Osd_Show();
    EXPECT_EQ(Osd_Flag, OSD_FLAG_CANVAS_SELECT | OSD_FLAG_SHOWN);
    EXPECT_EQ(Rgb_Buf[1][0], 0x7C00);
    EXPECT_TRUE(std::equal(Rgb_Buf[0], Rgb_Buf[0] + OSD_CANVAS_PIXELS, Rgb_Buf[1]));

    // Painting now goes to canvas 1; the shown canvas 0 and the frames stay as they were.
    MBX_Osd_Set_Rectangle(0, 0, 159, 119, &blue);
    EXPECT_EQ(Rgb_Buf[0][5000], T);
    Frame f = Uniform(50, 60, 70, 80);
    Composite(f);
    EXPECT_EQ(Pair(f, 0), (std::array<uint8_t, 4>{80, 91, 80, 237}));
    EXPECT_EQ(Pair(f, 5), (std::array<uint8_t, 4>{50, 60, 70, 80}));

    MBX_Osd_Show();
    EXPECT_EQ(Osd_Flag, OSD_FLAG_SHOWN);
    EXPECT_TRUE(std::equal(Rgb_Buf[0], Rgb_Buf[0] + OSD_CANVAS_PIXELS, Rgb_Buf[1]));
    Frame blue_frame = Uniform(50, 60, 70, 80);
    Composite(blue_frame);
    EXPECT_EQ(Pair(blue_frame, 5), Pair(blue_frame, 9599));

    // A second Show in a row shows the same picture.
    MBX_Osd_Show();
    Frame again = Uniform(50, 60, 70, 80);
    Composite(again);
    EXPECT_EQ(again, blue_frame);
    EXPECT_EQ(Osd_Flag, OSD_FLAG_SHOWN | OSD_FLAG_CANVAS_SELECT);
}

TEST_F(Compositor, FramesPassUntouchedUntilTheFirstShowAndOverTransparency)
{
    std::mt19937 rng(1);
    MBX_Osd_Open();
    MBX_Osd_Yuv_Mask_Open(32, 128);
    Color red{255, 0, 0, 0};
    MBX_Osd_Set_Screen(&red);
    const Frame original = Random(rng);
    Frame f = original;
    Composite(f);
    EXPECT_EQ(f, original);

    MBX_Osd_Yuv_Mask_Close();
    MBX_Osd_Clear_Screen();
    MBX_Osd_Show();
    Composite(f);
    EXPECT_EQ(f, original);

    // A frame of another size is not the canvas's: left alone.
    MBX_Osd_Set_Screen(&red);
    MBX_Osd_Show();
    for (auto [w, h] : {std::pair{320ul, 240ul}, {160ul, 119ul}, {0ul, 0ul}}) {
        Composite(f, w, h);
        EXPECT_EQ(f, original) << w << "x" << h;
    }
}

TEST_F(Compositor, CoveredPairsTakeTheCanvasColours)
{
    struct Case { uint16_t p0, p1; std::array<uint8_t, 4> camera, want; } cases[] = {
        {0x7FFF, 0x7FFF, {1, 2, 3, 4}, {229, 128, 229, 128}},
        {0x0000, 0x0000, {1, 2, 3, 4}, {16, 128, 16, 128}},
        {0x7C00, 0x7C00, {1, 2, 3, 4}, {80, 91, 80, 237}},
        {0x7C00, T, {128, 128, 128, 128}, {80, 109, 128, 182}},
        {T, 0x7C00, {128, 128, 128, 128}, {128, 109, 80, 182}},
        {T, T, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    MBX_Osd_Open();
    for (auto &c : cases) {
        std::fill(Rgb_Buf[0], Rgb_Buf[0] + OSD_CANVAS_PIXELS, T);
        Rgb_Buf[0][2 * 77] = c.p0, Rgb_Buf[0][2 * 77 + 1] = c.p1;
        Osd_Flag = 0;
        MBX_Osd_Show();
        Frame f = Uniform(c.camera[0], c.camera[1], c.camera[2], c.camera[3]);
        Composite(f);
        EXPECT_EQ(Pair(f, 77), c.want) << std::hex << c.p0 << " " << c.p1;
        EXPECT_EQ(Pair(f, 76), c.camera);

        // The pair routines on their own agree.
        std::array<uint8_t, 4> pair = c.camera;
        const uint16_t canvas_pair[2] = {c.p0, c.p1};
        bool t0 = c.p0 & T, t1 = c.p1 & T;
        if (!t0 && !t1) Draw_2_Rgb_Pixel_On_Yuv_0(pair.data(), canvas_pair);
        if (!t0 && t1) Draw_2_Rgb_Pixel_On_Yuv_1(pair.data(), canvas_pair);
        if (t0 && !t1) Draw_2_Rgb_Pixel_On_Yuv_2(pair.data(), canvas_pair);
        EXPECT_EQ(pair, c.want);
    }
}

TEST_F(Compositor, ChromaGainsScaleTheStoredBytesAndSaturate)
{
    struct Case { uint32_t cb, cr; uint8_t u, v, want_u, want_v; } cases[] = {
        {32, 128, 200, 100, 100, 200}, {32, 128, 200, 150, 100, 255},
        {64, 64, 200, 100, 200, 100},  {0, 65, 255, 255, 0, 255},
        {64, 64, 255, 0, 255, 0},      {8421504, 1, 255, 255, 255, 3},
    };
    for (auto &c : cases) {
        MBX_Osd_Open();
        MBX_Osd_Show();
        MBX_Osd_Yuv_Mask_Open(c.cb, c.cr);
        EXPECT_TRUE(Osd_Flag & OSD_FLAG_YUV_MASK);
        Frame f = Uniform(17, c.u, 33, c.v);
        Composite(f);
        EXPECT_EQ(Pair(f, 4321), (std::array<uint8_t, 4>{17, c.want_u, 33, c.want_v})) << c.cb << " " << c.cr;

        MBX_Osd_Yuv_Mask_Close();
        EXPECT_EQ(Osd_Yuv_Mask_Cb, c.cb);
        EXPECT_EQ(Osd_Yuv_Mask_Cr, c.cr);
        Frame g = Uniform(17, c.u, 33, c.v);
        Composite(g);
        EXPECT_EQ(g, Uniform(17, c.u, 33, c.v));
    }
}

// Canvases of every mix: transparent, opaque, half covered pairs, runs and
// scattered pixels, over random frames, with and without gains. The
// compositor, reading its plan, and the canvas blender must both agree with
// the formulas byte for byte, on aligned and unaligned frames. The last kind
// fills the plan fastest (every pair of a block a run of its own) between
// repeated pairs and transparent blocks, so Show runs out of room for runs
// early and plans the rest in mixed runs; as every kind lands in either
// plan, the sanitizer sees any write past the plans' end.
TEST_F(Compositor, OutputEqualsAPlainEvaluationOfTheFormulas)
{
    std::mt19937 rng(20240607);
    auto canvas_of = [&](int kind, std::vector<uint16_t> &c) {
        std::uniform_int_distribution<int> colour(0, 0x7FFF);
        for (size_t i = 0; i < c.size(); i++) {
            bool transparent;
            switch (kind) {
            case 0: transparent = rng() % 2; break;                  // scattered pixels
            case 1: transparent = (i / 2) % 2 ? (i % 2) : !(i % 2); break; // every pair half covered
            case 2: transparent = (i / 37) % 3 == 0; break;          // runs of mixed length
            case 3: transparent = rng() % 10 != 0; break;             // sparse
            case 5: transparent = (i % 160 + 3 * (i / 160)) % 53 < 9; break; // areas of a few colours
            case 6: {
                // Blocks of eight pairs: opaque and half covered pairs in
                // turn, one repeated pair, or transparent.
                const size_t pair = i / 2, block = pair / 8, row = i / 160;
                const size_t what = (block + row / 7) % 5;
                if (what == 2) {
                    c[i] = static_cast<uint16_t>(0x0421 * (block % 29));
                    continue;
                }
                transparent = what == 4 || (pair % 2 == 1 && (i % 2) == (pair / 2) % 2);
                break;
            }
            default: transparent = false; break;                     // fully covered
            }
            if (kind == 5 && !transparent) {
                // Stretches of one pair, of differing pairs and of repeats of
                // two, as backgrounds, boxes and text give.
                static const uint16_t few[3] = {0x1234, 0x7C00, 0x03E0};
                const size_t x = i % 160, y = i / 160;
                c[i] = few[(x / (y % 3 ? 37 : 7) + y / 5 + (y % 4 == 0 ? x % 2 : 0) + (rng() % 50 == 0)) % 3];
                continue;
            }
            // Any value with bit 15 set counts as transparent, not only 0x8000.
            c[i] = transparent ? static_cast<uint16_t>(0x8000 | (rng() & 0x7FFF))
                               : static_cast<uint16_t>(colour(rng));
        }
    };
    MBX_Osd_Open();
    std::vector<uint16_t> canvas(OSD_CANVAS_PIXELS);
    for (int round = 0; round < 56; round++) {
        const int kind = round % 7;
        canvas_of(kind, canvas);
        const bool gains = round % 3 == 1;
        const uint32_t cb = rng() % 200, cr = rng() % 200;

        std::copy(canvas.begin(), canvas.end(), MBX_Osd_Drawing_Canvas());
        MBX_Osd_Show();
        if (gains) MBX_Osd_Yuv_Mask_Open(cb, cr);
        else MBX_Osd_Yuv_Mask_Close();

        const Frame camera = Random(rng);
        Frame want = camera;
        if (gains) overlay_ref::gains(want.data(), cb, cr);
        overlay_ref::blend(want.data(), canvas.data());

        Frame got = camera;
        Composite(got);
        ASSERT_EQ(got, want) << "round " << round;

        Frame shifted(OSD_CANVAS_BYTES + 1);
        std::copy(camera.begin(), camera.end(), shifted.begin() + 1);
        MBX_Osd_Draw_Buffer_To_Yuv(reinterpret_cast<uintptr_t>(shifted.data() + 1), 160, 120);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), shifted.begin() + 1)) << "round " << round;

        Frame direct = camera;
        if (gains) MBX_Mask_YUV(direct.data(), cb, cr);
        Draw_2_Rgb_Pixel_On_Yuv(direct.data(), canvas.data());
        ASSERT_EQ(direct, want) << "round " << round;
    }
}

using FrameCounter = RuntimeTest;

TEST_F(FrameCounter, CountsFramesWhileAttachedAndKeepsTheCountAfterClose)
{
    Graphics_FrameCount = 41;
    MBX_Graphics_Open();
    EXPECT_EQ(MBX_Graphics_GetFrameCount(), 0);
    EXPECT_EQ(fw().video_proc, reinterpret_cast<uintptr_t>(&Graphics_Frame));
    Frame f = Uniform(1, 2, 3, 4);
    for (int i = 0; i < 5; i++) Graphics_Frame(reinterpret_cast<uintptr_t>(f.data()), 160, 120);
    EXPECT_EQ(MBX_Graphics_GetFrameCount(), 5);

    MBX_Graphics_Clear();
    MBX_Graphics_DrawBitmap(1, 2, 3);
    MBX_Graphics_Show();
    EXPECT_EQ(MBX_Graphics_GetFrameCount(), 5);
    EXPECT_EQ(f, Uniform(1, 2, 3, 4));

    MBX_Graphics_Close();
    EXPECT_EQ(fw().video_proc, 0u);
    EXPECT_EQ(MBX_Graphics_GetFrameCount(), 5);
    EXPECT_EQ(fw().names(), (std::vector<std::string>{"ZOPI_AttachVideoProc", "ZOPI_FreeVideoProc"}));

    Graphics_FrameCount = INT32_MAX;
    Graphics_Frame(0, 0, 0);
    EXPECT_EQ(MBX_Graphics_GetFrameCount(), INT32_MIN);
}

} // namespace
