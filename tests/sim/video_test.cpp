// The per-frame video routine: called once per camera frame, in virtual
// time, with the frame address, 160 and 120, on a stack of its own, between
// slices of the main program; hooks run before and after each call.
#include "sim/devices/debug_print.h"
#include "sim/devices/video.h"

#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

uint32_t global(Sim &sim, const char *name) { return sim.memory().read32(*sim.symbol(name)); }

TEST(Video, ThirtyFramesInOneSecondOfSleep)
{
    TempDir card;
    auto sim = simtest::make_sim("frames_app", card.path);
    Video &video = sim->device<Video>();
    std::vector<uint8_t> seen_after;
    uint64_t before_calls = 0;
    video.before_frame([&](VideoFrame &f) {
        before_calls++;
        f.bytes[0] = uint8_t(f.number); // the camera's picture, as a camera model would write it
    });
    video.after_frame([&](const VideoFrame &f) { seen_after.push_back(f.bytes[1]); });
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;

    EXPECT_EQ(global(*sim, "Frame_Count"), 30u); // frames at 1/30 s steps up to the wake at 1 s
    EXPECT_EQ(video.frames(), 30u);
    EXPECT_EQ(before_calls, 30u);
    EXPECT_EQ(global(*sim, "Frame_Address"), video.frame_address());
    EXPECT_EQ(global(*sim, "Frame_Width"), 160u);
    EXPECT_EQ(global(*sim, "Frame_Height"), 120u);
    EXPECT_EQ(global(*sim, "Frame_First_Byte"), 30u); // the routine saw the before hook's byte
    ASSERT_EQ(seen_after.size(), 30u);
    EXPECT_EQ(seen_after.back(), 0xA5); // and the after hook saw the routine's
    uint32_t sp = global(*sim, "Frame_Sp");
    EXPECT_GE(sp, kInterruptStackBase);
    EXPECT_LT(sp, kInterruptStackTop); // its own stack, not the main one
    // The shutdown's ZOPI_FreeVideoProc detached it.
    EXPECT_EQ(video.routine(), 0u);
}

TEST(Video, FramesInterruptABusyMainProgram)
{
    TempDir card;
    auto sim = simtest::make_sim("frames_app", card.path, {"--fps", "100"});
    sim->memory().write32(*sim->symbol("Frame_Mode"), 2);
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_EQ(global(*sim, "Frame_Count"), 5u);
    // Five frames at 100 per second: the busy wait took 50 ms of virtual time.
    EXPECT_GE(r.time_ns, 50000000u);
    EXPECT_LT(r.time_ns, 50100000u);
}

TEST(Video, RunawayRoutineEndsTheRun)
{
    TempDir card;
    auto sim = simtest::make_sim("frames_app", card.path, {"--routine-budget", "10000"});
    sim->memory().write32(*sim->symbol("Frame_Mode"), 1);
    RunResult r = sim->run();
    EXPECT_EQ(r.outcome, Outcome::RoutineBudget) << r.message;
    EXPECT_EQ(r.status(), 22);
    EXPECT_NE(r.message.find("in the per-frame video routine: did not return within 10,000 instructions"),
              std::string::npos)
        << r.message;
    EXPECT_NE(r.message.find("Frame_Spin"), std::string::npos) << r.message;
}

} // namespace

// DebugPrint calls no service, so a camera routine may print: each print
// carries its frame's time and the routine's own line.
TEST(Video, TheCameraRoutineMayDebugPrint)
{
    TempDir card;
    auto sim = simtest::make_sim("camera_print_app", card.path);
    sim->device<Video>().before_frame([](VideoFrame &f) { f.bytes[0] = uint8_t(100 + f.number); });
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    const auto &lines = sim->device<DebugPrint>().lines();
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(lines[i].text, "frame " + std::to_string(i + 1) + ": 160x120, Y0 " + std::to_string(101 + i));
        EXPECT_GE(lines[i].time_ns, (i + 1) * 1000000000ull / 30);
        EXPECT_LT(lines[i].time_ns, (i + 1) * 1000000000ull / 30 + 1000000);
        EXPECT_NE(lines[i].where.find("tests/apps/camera_print_app.cpp:14"), std::string::npos) << lines[i].where;
    }
    EXPECT_TRUE(sim->misuses().empty());
}
