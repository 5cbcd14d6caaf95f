// The world's cost in wall time: one camera frame drawn from the world
// (the view and its YUV form) beside what robosim spends on the demo per
// frame period at 30 frames per second, and whole runs with and without a
// world. Wall-clock figures, best of several tries; not a test.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/devices/camera.h"
#include "sim/core/sim.h"
#include "sim/world/world_file.h"
#include "sim/world/world_view.h"

using namespace robosim;

namespace {

const std::string kArm = MBX_ARM_BUILD_DIR;
const std::string kRoom = std::string(MBX_EXAMPLES_DIR) + "/worlds/room.json";
constexpr int kTries = 5;

double best_of(int tries, const std::function<void()> &fn)
{
    double best = 1e9;
    for (int i = 0; i < tries; i++) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

struct Run {
    double wall_s;
    double virtual_s;
};

Run run(const std::string &image, std::vector<std::string> options)
{
    static const std::filesystem::path card = std::filesystem::temp_directory_path() / "robosim-world-bench-card";
    options.insert(options.begin(), {"--quiet", "--card", card.string()});
    Run r{0, 0};
    r.wall_s = best_of(kTries, [&] {
        Sim sim;
        if (std::string err = sim.configure(options); !err.empty()) throw std::runtime_error(err);
        if (std::string err = sim.load(image); !err.empty()) throw std::runtime_error(err + " (build the arm preset first)");
        r.virtual_s = double(sim.run().time_ns) / 1e9;
    });
    return r;
}

} // namespace

int main()
{
    // One world frame: the view from a pose on a circle through the room, and its YUV form.
    WorldSetup room;
    if (std::string err = load_world(kRoom, room); !err.empty()) {
        std::fprintf(stderr, "world_bench: %s\n", err.c_str());
        return 1;
    }
    std::vector<uint8_t> frame(kFrameBytes);
    constexpr int kFrames = 300;
    const double frames_s = best_of(kTries, [&] {
        for (int i = 0; i < kFrames; i++) {
            const double a = i * 2 * 3.14159265358979323846 / kFrames;
            render_frame(room, {2.0 + std::cos(a), 1.6 + std::sin(a) * 0.8, a + 1.5}, false, frame.data());
        }
    });
    const double frame_us = frames_s / kFrames * 1e6;

    // The demo as make demo runs it, without a world: robosim's work per 1/30 s of virtual time.
    const std::vector<std::string> demo_keys = {"--keys", "0.5:0x04, 8:0x100:hold"};
    const Run demo = run(kArm + "/appimage", demo_keys);
    std::vector<std::string> demo_world = demo_keys;
    demo_world.insert(demo_world.end(), {"--world", kRoom});
    const Run demo_in_world = run(kArm + "/appimage", demo_world);
    const double demo_period_us = demo.wall_s / (demo.virtual_s * 30) * 1e6;

    // A 30 fps run with a per-frame routine that reads every frame: the seek
    // example for 10 virtual seconds, its camera showing a plain grey picture
    // (it never finds red and keeps turning) or the world.
    const std::string seek = kArm + "/examples/seek_marker";
    const std::string grey = (std::filesystem::temp_directory_path() / "robosim-world-bench-grey.png").string();
    Picture plain(kFrameWidth, kFrameHeight);
    std::fill(plain.rgb.begin(), plain.rgb.end(), uint8_t(128));
    write_png(grey, plain);
    const Run seek_pattern = run(seek, {"--max-time", "10s", "--camera", grey});
    const Run seek_world = run(seek, {"--max-time", "10s", "--world", kRoom});

    std::printf("World: wall time, best of %d\n", kTries);
    std::printf("  %-58s %10.1f us\n", "one world frame (160 x 120 view and its YUV form)", frame_us);
    std::printf("  %-58s %10.1f us  (the world frame is %.2f of it)\n", "the demo, robosim's work per 1/30 s of virtual time",
                demo_period_us, frame_us / demo_period_us);
    std::printf("  %-58s %10.3f s   %6.3f s with a world  (x %.2f, %.1f virtual s)\n", "the demo run, wall time",
                demo.wall_s, demo_in_world.wall_s, demo_in_world.wall_s / demo.wall_s, demo.virtual_s);
    std::printf("  %-58s %10.3f s   %6.3f s with a world  (x %.2f, %.1f virtual s)\n",
                "seek_marker at 30 fps, a grey picture / the world", seek_pattern.wall_s, seek_world.wall_s,
                seek_world.wall_s / seek_pattern.wall_s, seek_pattern.virtual_s);
    std::printf("  %-58s %10.1f us  %6.1f us with a world\n", "  per frame", seek_pattern.wall_s / 300 * 1e6,
                seek_world.wall_s / 300 * 1e6);
    return 0;
}
