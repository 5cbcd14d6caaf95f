// The overlay's compositor per camera frame, in exact guest instructions,
// on three canvases, beside two yardsticks: a straightforward evaluation of
// the blending formulas (every pair converted afresh) and a plain word copy
// of one 38,400-byte frame. The image is build/arm/bench/bench_overlay.
//
// Exits non-zero if the compositor's frame differs from the straightforward
// one, or if it misses its goals: on the opaque canvas at most a tenth of
// the straightforward blend and at most twice the word copy; on the
// transparent canvas far below the copy (under a hundredth of it).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/sim.h"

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
    struct Row {
        const char *canvas;
        uint64_t compositor = 0, straightforward = 0;
        bool same = false;
    } rows[3] = {{"transparent"}, {"opaque"}, {"half covered"}};
    bool ok = true;
    for (int kind = 0; kind < 3; kind++) {
        Row &row = rows[kind];
        b.count("Bench_Show", {uint32_t(kind)});
        b.count("Bench_Camera");
        row.compositor = b.count("MBX_Osd_Draw_Buffer_To_Yuv", {b.frame, 160, 120});
        const std::vector<uint8_t> composited = b.frame_bytes();
        b.count("Bench_Camera");
        row.straightforward = b.count("Bench_Straightforward");
        row.same = composited == b.frame_bytes();
        ok &= row.same;
    }

    std::printf("Compositor, guest instructions per 160 x 120 frame\n");
    std::printf("  %-14s %12s %16s %10s %10s\n", "canvas", "compositor", "straightforward", "ratio", "vs copy");
    for (const Row &r : rows) {
        std::printf("  %-14s %12llu %16llu %9.1f%% %9.2fx%s\n", r.canvas, (unsigned long long)r.compositor,
                    (unsigned long long)r.straightforward, 100.0 * double(r.compositor) / double(r.straightforward),
                    double(r.compositor) / double(copy), r.same ? "" : "  OUTPUT DIFFERS");
    }
    std::printf("  %-14s %12llu\n", "word copy", (unsigned long long)copy);

    const bool opaque_goal = rows[1].compositor * 10 <= rows[1].straightforward && rows[1].compositor <= 2 * copy;
    const bool clear_goal = rows[0].compositor * 100 < copy;
    std::printf("goals: opaque <= 1/10 straightforward and <= 2x copy: %s; transparent < 1/100 copy: %s\n",
                opaque_goal ? "met" : "MISSED", clear_goal ? "met" : "MISSED");
    return ok && opaque_goal && clear_goal ? 0 : 1;
}
