// The simulator's camera on its own: colour conversion both ways, the test
// pattern, picture sequences and their sizes, and which sent frames are
// written out.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/devices/camera.h"

namespace {

using namespace robosim;
namespace fs = std::filesystem;

CameraSettings From(const std::string &source)
{
    CameraSettings s;
    s.source = source;
    return s;
}

Picture Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    Picture p(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p.at(x, y)[0] = r, p.at(x, y)[1] = g, p.at(x, y)[2] = b;
    return p;
}

std::vector<uint8_t> Frame(const Picture &p)
{
    std::vector<uint8_t> f(kFrameBytes);
    rgb_to_yuv422(p, f.data());
    return f;
}

class CameraTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) /
              ("camera_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(CameraTest, StudioRangeYuvOfPrimaryColoursAndBack)
{
    struct Case { uint8_t r, g, b, y, u, v; } cases[] = {
        {255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128}, {255, 0, 0, 82, 90, 240},
        {0, 255, 0, 144, 54, 34},       {0, 0, 255, 41, 240, 110}, {128, 128, 128, 126, 128, 128},
    };
    for (auto &c : cases) {
        auto f = Frame(Solid(160, 120, c.r, c.g, c.b));
        EXPECT_EQ(f[0], c.y);
        EXPECT_EQ(f[1], c.u);
        EXPECT_EQ(f[2], c.y);
        EXPECT_EQ(f[3], c.v);
        Picture back = yuv422_to_rgb(f.data());
        for (int k = 0; k < 3; k++) EXPECT_NEAR(back.at(77, 55)[k], (&c.r)[k], 2) << int(c.r) << "," << int(c.g);
    }
    // A pair shares the mean of its two pixels' colour differences.
    Picture two = Solid(160, 120, 0, 0, 0);
    two.at(0, 0)[0] = 255;
    auto f = Frame(two);
    EXPECT_EQ(f[0], 82);
    EXPECT_EQ(f[2], 16);
    EXPECT_EQ(f[1], (90 + 128 + 1) / 2);
    EXPECT_EQ(f[3], (240 + 128 + 1) / 2);
}

TEST_F(CameraTest, TestPatternHasBarsAndAMovingSquare)
{
    CameraFeed cam(CameraSettings{});
    EXPECT_EQ(cam.pictures(), 0u);
    std::vector<uint8_t> a(kFrameBytes), b(kFrameBytes);
    cam.capture(0, a.data());
    EXPECT_EQ(a, Frame(test_pattern(0)));
    cam.capture(5, b.data());
    EXPECT_NE(a, b);
    Picture p = test_pattern(5);
    EXPECT_EQ(p.at(30, 10)[2], 16);  // yellow bar: no blue
    EXPECT_EQ(p.at(150, 10)[0], 16); // black bar
    EXPECT_EQ(p.at(20, 90)[0], 255); // the square, 4 columns a frame
    EXPECT_EQ(p.at(20, 90)[2], 0);
    // Each frame of the pattern is made once and kept: later frames, and
    // those where it comes round again, are still the pattern's own.
    for (uint64_t n = 0; n < 100; n++) {
        cam.capture(n, b.data());
        EXPECT_EQ(b, Frame(test_pattern(n))) << "frame " << n;
    }
    cam.capture(1000003, b.data());
    EXPECT_EQ(b, Frame(test_pattern(1000003)));
}

TEST_F(CameraTest, SequencesLoopAndOtherSizesAreResampledOrRefused)
{
    write_png((dir / "f001.png").string(), Solid(160, 120, 255, 0, 0));
    write_png((dir / "f002.png").string(), Solid(320, 240, 0, 255, 0));
    write_png((dir / "f003.png").string(), Solid(80, 60, 0, 0, 255));
    write_png((dir / "f005.png").string(), Solid(160, 120, 9, 9, 9)); // after a gap: not played

    CameraFeed cam(From((dir / "f%03d.png").string()));
    EXPECT_EQ(cam.pictures(), 3u);
    std::vector<uint8_t> f(kFrameBytes);
    for (auto [n, pic] : {std::pair{0, Solid(160, 120, 255, 0, 0)}, {1, Solid(160, 120, 0, 255, 0)},
                          {2, Solid(160, 120, 0, 0, 255)}, {4, Solid(160, 120, 0, 255, 0)}}) {
        cam.capture(uint64_t(n), f.data());
        EXPECT_EQ(f, Frame(pic)) << n;
    }

    CameraSettings strict = From((dir / "f%03d.png").string());
    strict.scale = false;
    EXPECT_THROW(CameraFeed{strict}, std::runtime_error);
    EXPECT_THROW(CameraFeed{From((dir / "g%03d.png").string())}, std::runtime_error);
    EXPECT_THROW(CameraFeed{From((dir / "missing.png").string())}, std::runtime_error);

    CameraFeed one(From((dir / "f005.png").string()));
    one.capture(7, f.data());
    EXPECT_EQ(f, Frame(Solid(160, 120, 9, 9, 9)));
}

TEST_F(CameraTest, ResamplingAveragesWhatFallsOnAPixel)
{
    Picture big(320, 240);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) big.at(x, y)[0] = uint8_t((x + y) % 2 ? 200 : 100);
    Picture small = resample(big, 160, 120);
    EXPECT_EQ(small.at(13, 17)[0], 150);
    Picture up = resample(Solid(2, 1, 10, 20, 30), 4, 2);
    EXPECT_EQ(up.at(3, 1)[2], 30);
}

TEST_F(CameraTest, SentFramesAreWrittenEveryNthAndAtGivenTimes)
{
    CameraSettings s;
    s.out_dir = (dir / "out").string();
    s.every = 3;
    s.at_ns = {2500, 1000, 2600};
    CameraFeed cam(s);
    std::vector<std::vector<uint8_t>> f(7, std::vector<uint8_t>(kFrameBytes));
    for (uint64_t n = 0; n < 7; n++) {
        cam.capture(n, f[n].data());
        cam.sent(n, n * 800, f[n].data()); // times 0, 800, 1600, 2400, 3200, ...
    }
    std::vector<std::string> names;
    for (auto &p : cam.written()) names.push_back(fs::path(p).filename().string());
    // 1000 -> frame 3 (1600 us), also the third; 2500 and 2600 -> frame 5; every third: 3 and 6.
    EXPECT_EQ(names, (std::vector<std::string>{"frame000003.png", "frame000005.png", "frame000006.png"}));
    Picture p = read_png(cam.written().back());
    EXPECT_EQ(p, yuv422_to_rgb(f[5].data()));
    EXPECT_EQ(cam.last_sent(), yuv422_to_rgb(f[6].data()));
    p = cam.last_sent();

    // Behind a remote screen twice the frame's size, each frame pixel covers 2 x 2.
    uint8_t rgb[3];
    cam.behind(320, 240)(41, 21, rgb);
    EXPECT_EQ(rgb[0], p.at(20, 10)[0]);
    EXPECT_EQ(rgb[1], p.at(20, 10)[1]);
}

} // namespace
