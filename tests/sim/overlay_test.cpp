// The video overlay in the simulator: the example application paints the
// overlay over the camera's test pattern; every composited frame equals the
// blending formulas applied to the canvas the robot shows, and the picture
// is kept as a golden image.
#include <filesystem>

#include "golden.h"
#include "sim/devices/camera.h"
#include "sim/devices/radio.h"
#include "sim/devices/remote_device.h"
#include "sim/devices/video.h"
#include "sim_fixture.h"
#include "tests/reference/overlay_reference.h"

using namespace robosim;
using simtest::TempDir;

namespace {

const std::string kOverlayApp = std::string(MBX_ARM_BUILD_DIR) + "/examples/overlay_app";

std::unique_ptr<Sim> OverlaySim(const TempDir &dir, std::vector<std::string> options)
{
    return simtest::make_sim(kOverlayApp, dir / "card", std::move(options));
}

TEST(OverlayInSim, EveryFrameIsTheShownCanvasBlendedIntoTheCamera)
{
    TempDir dir;
    auto sim = OverlaySim(dir, {});
    const uint32_t flag_at = *sim->symbol("Osd_Flag"), canvas_at = *sim->symbol("Rgb_Buf");
    uint64_t frames = 0, composited = 0, untouched = 0;
    sim->device<Video>().after_frame([&](const VideoFrame &f) {
        frames++;
        std::vector<uint8_t> want(kFrameBytes);
        rgb_to_yuv422(test_pattern(f.number - 1), want.data());
        const uint32_t flag = sim->memory().read32(flag_at);
        if (flag & 0x10) {
            // The shown canvas: canvas 0 while bit 0 is set, else canvas 1.
            std::vector<uint16_t> canvas(19200);
            sim->memory().read(canvas_at + ((flag & 1) ? 0 : 38400), canvas.data(), 38400);
            overlay_ref::blend(want.data(), canvas.data());
            composited++;
        } else {
            untouched++;
        }
        ASSERT_TRUE(std::equal(want.begin(), want.end(), f.bytes)) << "frame " << f.number;
    });
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_GT(composited, 25u);
    EXPECT_EQ(frames, composited + untouched);
}

TEST(OverlayInSim, ExampleOverTheTestPattern)
{
    TempDir dir;
    // 0.9 s: the last picture, during End's wait.
    auto sim = OverlaySim(dir, {"--camera", "pattern", "--frames-out", (dir / "frames").string(), "--frames-at",
                                "0.9s"});
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    const auto &written = sim->device<Camera>().feed().written();
    ASSERT_EQ(written.size(), 1u);
    golden::Result g = golden::check("overlay_app_pattern", read_png(written[0]));
    EXPECT_TRUE(g.ok) << g.message;
}

// Where the remote's screen is transparent it shows the robot's last video
// frame, as the camera took it back from the per-frame routine.
TEST(OverlayInSim, TheRemoteShowsTheLastFrameSentThroughItsTransparentPixels)
{
    TempDir dir;
    auto sim = OverlaySim(dir, {});
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    remote::Command begin, screen, show;
    begin.code = remote::Code::Begin;
    screen.code = remote::Code::SetScreen;
    screen.color = {0, 0, 0, 1};
    show.code = remote::Code::Show;
    sim->device<Radio>().receive(remote::encode_frame(1, {begin, screen, show}));
    ASSERT_TRUE(sim->device<Radio>().frames().back().sound);
    const Picture &sent = sim->device<Camera>().feed().last_sent();
    EXPECT_NE(sent, Picture(kFrameWidth, kFrameHeight)) << "a frame, not the black before the first";
    EXPECT_EQ(sim->device<Remote>().picture(), sent);
}

TEST(OverlayInSim, CameraSettingsThatCannotWorkRefuseTheRun)
{
    TempDir dir;
    EXPECT_NE(simtest::refusal(kOverlayApp, dir / "card", {"--frames-every", "2"}).error.find("--frames-out"),
              std::string::npos);
    EXPECT_NE(simtest::refusal(kOverlayApp, dir / "card", {"--camera", (dir / "no.png").string()}).error.find("no.png"),
              std::string::npos);
    EXPECT_NE(simtest::refusal(kOverlayApp, dir / "card", {"--frames-at", "soon"}).error, "");
}

} // namespace
