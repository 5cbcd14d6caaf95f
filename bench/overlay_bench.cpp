// The overlay in exact guest instructions: Show and the compositor per
// camera frame on seven canvases, beside two yardsticks, a straightforward
// evaluation of the blending formulas (every pair converted afresh, frame
// after frame) and a plain word copy of one 38,400-byte frame; and the
// memory the plans take. The image is build/arm/bench/bench_overlay.
//
// Exits non-zero if the compositor's frame differs from the straightforward
// one or a goal is missed. The goals: Show and one frame together at most a
// quarter of a straightforward frame on one opaque colour and on a typical
// screen, and at most one straightforward frame on random opaque pixels, on
// half covered pairs and on scattered pixels (too fragmented for runs);
// Show of a transparent canvas at most one word copy; the plans within
// 80 KiB; the compositing per frame no slower than before this plan layout
// on the first three canvases (26, 31,258 and 787,248 instructions); and the
// test for an application's camera routine, which every frame pays when
// none is registered, at most 5 instructions.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/core/sim.h"

using namespace robosim;

namespace {

struct Bench {
    Sim sim;
    uint32_t frame = 0;

    uint64_t count(const std::string &routine, const std::vector<uint32_t> &args = {})
    {
        CallResult r = sim.call(routine, args);
        if (!r.returned()) throw std::runtime_error(routine + ": " + r.message);
        return r.instructions;
    }
    std::vector<uint8_t> frame_bytes()
    {
        std::vector<uint8_t> out(38400);
        sim.memory().read(frame, out.data(), out.size());
        return out;
    }
};

} // namespace

int main(int argc, char **argv)
{
    const std::string image = argc > 1 ? argv[1] : "build/arm/bench/bench_overlay";
    Bench b;
    const auto card = std::filesystem::temp_directory_path() / "overlay_bench_card";
    if (std::string e = b.sim.configure({"--quiet", "--card", card.string()}); !e.empty()) {
        std::fprintf(stderr, "overlay_bench: %s\n", e.c_str());
        return 2;
    }
    if (std::string e = b.sim.load(image); !e.empty()) {
        std::fprintf(stderr, "overlay_bench: %s\n", e.c_str());
        return 2;
    }
    b.frame = *b.sim.symbol("Bench_Frame");

    const uint64_t copy = b.count("Bench_Word_Copy");
    uint64_t plan_bytes = 0;
    for (const Symbol &sym : b.sim.machine().image().symbols()) {
        if (sym.name.find("Osd_Plan_") != std::string::npos) plan_bytes += sym.size; // file-scope names are mangled
    }

    struct Row {
        const char *canvas;
        uint64_t before; // the compositor per frame before this plan layout; 0: not measured then
        uint64_t show = 0, compositor = 0, straightforward = 0;
        uint64_t composite = 0; // the compositing alone, without the camera routine's test
        bool same = false;
    } rows[] = {{"transparent", 26},          {"opaque", 31258},      {"half covered", 787248},
                {"one colour", 0},            {"typical screen", 0},  {"random opaque", 0},
                {"scattered", 0}};
    bool ok = true;
    for (int kind = 0; kind < 7; kind++) {
        Row &row = rows[kind];
        b.count("Bench_Paint", {uint32_t(kind)});
        row.show = b.count("MBX_Osd_Show");
        b.count("Bench_Camera");
        row.compositor = b.count("MBX_Osd_Draw_Buffer_To_Yuv", {b.frame, 160, 120});
        const std::vector<uint8_t> composited = b.frame_bytes();
        b.count("Bench_Camera");
        row.composite = b.count("Osd_Composite", {b.frame, 160, 120});
        b.count("Bench_Camera");
        row.straightforward = b.count("Bench_Straightforward");
        row.same = composited == b.frame_bytes();
        ok &= row.same;
    }

    std::printf("Overlay, guest instructions: Show, and the compositor per 160 x 120 frame\n");
    std::printf("  %-15s %10s %11s %12s %16s %9s %11s\n", "canvas", "Show", "compositor", "Show+frame",
                "straightforward", "ratio", "frame before");
    for (const Row &r : rows) {
        std::printf("  %-15s %10llu %11llu %12llu %16llu %8.1f%% %11s%s\n", r.canvas, (unsigned long long)r.show,
                    (unsigned long long)r.compositor, (unsigned long long)(r.show + r.compositor),
                    (unsigned long long)r.straightforward,
                    100.0 * double(r.show + r.compositor) / double(r.straightforward),
                    r.before ? std::to_string(r.before).c_str() : "-", r.same ? "" : "  OUTPUT DIFFERS");
    }
    std::printf("  %-15s %10llu\n", "word copy", (unsigned long long)copy);
    const uint64_t camera_test = rows[0].compositor - rows[0].composite;
    std::printf("  camera routine test, no routine registered: %llu instructions per frame\n",
                (unsigned long long)camera_test);
    std::printf("  plans           %10llu bytes\n", (unsigned long long)plan_bytes);

    struct Goal {
        std::string what;
        double figure, limit;
    };
    auto sum = [&](int k) { return double(rows[k].show + rows[k].compositor); };
    const std::vector<Goal> goals = {
        {"one colour: Show+frame <= 1/4 straightforward", sum(3), double(rows[3].straightforward) / 4},
        {"typical screen: Show+frame <= 1/4 straightforward", sum(4), double(rows[4].straightforward) / 4},
        {"random opaque: Show+frame <= straightforward", sum(5), double(rows[5].straightforward)},
        {"half covered: Show+frame <= straightforward", sum(2), double(rows[2].straightforward)},
        {"scattered: Show+frame <= straightforward", sum(6), double(rows[6].straightforward)},
        {"transparent: Show <= one word copy", double(rows[0].show), double(copy)},
        {"plans <= 80 KiB", double(plan_bytes), 80.0 * 1024},
        {"transparent frame no slower than before", double(rows[0].composite), double(rows[0].before)},
        {"opaque frame no slower than before", double(rows[1].composite), double(rows[1].before)},
        {"half covered frame no slower than before", double(rows[2].composite), double(rows[2].before)},
        {"camera routine test <= 5 instructions a frame", double(camera_test), 5},
    };
    std::printf("Goals (figure, limit):\n");
    for (const Goal &g : goals) {
        const bool met = g.figure <= g.limit;
        ok &= met;
        std::printf("  %-52s %12.0f %12.0f  %s\n", g.what.c_str(), g.figure, g.limit, met ? "met" : "MISSED");
    }
    return ok ? 0 : 1;
}
