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

// A 10 m square floor with `walls` short walls scattered over it (the same
// ones each time), the seek example's marker in the middle and a clear
// patch around the start.
std::string scattered_world(int walls)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("robosim-world-bench-" + std::to_string(walls) + ".json")).string();
    std::string text = R"({"floor": {"size": [10, 10]}, "start": {"x": 1, "y": 1, "heading": 45},)"
                       R"( "markers": [{"at": [5, 5]}], "walls": [)";
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1 << 24);
    };
    for (int i = 0; i < walls;) {
        const double x = 0.2 + next() * 9.6, y = 0.2 + next() * 9.6, a = next() * 6.283185307179586;
        if (x < 2.5 && y < 2.5) continue;
        char wall[160];
        std::snprintf(wall, sizeof wall, R"(%s{"from": [%.3f, %.3f], "to": [%.3f, %.3f], "height": %.2f})",
                      i ? ", " : "", x, y, x + 0.15 * std::cos(a), y + 0.15 * std::sin(a), 0.1 + next() * 0.3);
        text += wall;
        i++;
    }
    text += "]}";
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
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
    WorldView room_view(room);
    const double frames_s = best_of(kTries, [&] {
        for (int i = 0; i < kFrames; i++) {
            const double a = i * 2 * 3.14159265358979323846 / kFrames;
            room_view.frame({2.0 + std::cos(a), 1.6 + std::sin(a) * 0.8, a + 1.5}, false, frame.data());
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

    // The cost of walls: seek_marker in a world of 10 walls and of 1000
    // (the most a world file takes), whole 10 s runs (reading the file
    // included) and per virtual second (the difference of 20 s and 10 s
    // runs, which leaves out start-up); and one frame of each.
    const std::string few = scattered_world(10), many = scattered_world(1000);
    const Run few_10 = run(seek, {"--max-time", "10s", "--world", few});
    const Run many_10 = run(seek, {"--max-time", "10s", "--world", many});
    const Run few_20 = run(seek, {"--max-time", "20s", "--world", few});
    const Run many_20 = run(seek, {"--max-time", "20s", "--world", many});
    // One frame as a run makes it: by the view kept for the world's run.
    auto frame_cost = [&](const std::string &path) {
        WorldSetup w;
        if (std::string err = load_world(path, w); !err.empty()) throw std::runtime_error(err);
        WorldView view(w);
        return best_of(kTries, [&] {
                   for (int i = 0; i < kFrames; i++) {
                       const double a = i * 2 * 3.14159265358979323846 / kFrames;
                       view.frame({5 + 3 * std::cos(a), 5 + 3 * std::sin(a), a + 1.5}, false, frame.data());
                   }
               }) / kFrames * 1e6;
    };
    const double per_s_few = (few_20.wall_s - few_10.wall_s) / 10, per_s_many = (many_20.wall_s - many_10.wall_s) / 10;
    const double ratio = per_s_many / per_s_few;
    std::printf("  %-58s %10.3f s   %6.3f s with 1000  (x %.2f)\n", "seek_marker for 10 s, 10 walls / 1000 walls",
                few_10.wall_s, many_10.wall_s, many_10.wall_s / few_10.wall_s);
    std::printf("  %-58s %10.2f ms  %6.2f ms with 1000  (x %.2f)\n", "  per virtual second", per_s_few * 1e3,
                per_s_many * 1e3, ratio);
    std::printf("  %-58s %10.1f us  %6.1f us with 1000\n", "  one frame", frame_cost(few), frame_cost(many));
    std::printf("\nRatio against its goal:\n  %-52s %7.2fx   goal %-26s %s\n",
                "1000 walls / 10 walls, per virtual second (time)", ratio, "<= 1.2x", ratio <= 1.2 ? "met" : "NOT MET");
    return 0;
}
