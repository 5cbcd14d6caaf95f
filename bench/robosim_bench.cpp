// robosim's speed: guest instructions per wall second with and without the
// counting hook, and virtual seconds per wall second for an application
// that sleeps and for one that busy-waits. Instruction counts come from the
// emulator's exact block counts; only the wall time is measured.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "sim/core/clock.h"
#include "sim/core/fast_stores.h"
#include "sim/core/sim.h"

using namespace robosim;

namespace {

const std::string kImage = std::string(MBX_ARM_BUILD_DIR) + "/tests/bench_app";

double wall(const std::function<void()> &fn)
{
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::unique_ptr<Sim> make(std::vector<std::string> options = {})
{
    static const std::filesystem::path card = std::filesystem::temp_directory_path() / "robosim-bench-card";
    auto sim = std::make_unique<Sim>();
    options.insert(options.begin(), {"--quiet", "--card", card.string()});
    if (std::string err = sim->configure(options); !err.empty()) throw std::runtime_error(err);
    if (std::string err = sim->load(kImage); !err.empty()) throw std::runtime_error(err + " (build the arm preset first)");
    return sim;
}

void row(const char *what, uint64_t instructions, double seconds, double virtual_s = -1)
{
    std::printf("%-46s %15s %8.3f %10.1f", what, grouped(instructions).c_str(), seconds,
                double(instructions) / seconds / 1e6);
    if (virtual_s >= 0) std::printf(" %10.2f %10.3g", virtual_s, virtual_s / seconds);
    std::printf("\n");
}

// A routine by name: counted once for its exact length, then timed with
// and without the counting hook (best of three).
void routine(const char *label, const char *symbol, uint32_t arg)
{
    auto sim = make();
    CallOptions opts;
    opts.budget = UINT64_MAX / 4;
    CallResult counted = sim->call(symbol, {arg}, opts);
    if (!counted.returned()) throw std::runtime_error(counted.message);
    double with = 1e9, without = 1e9;
    for (int i = 0; i < 3; i++) {
        with = std::min(with, wall([&] { sim->call(symbol, {arg}, opts); }));
        CallOptions raw = opts;
        raw.count = false;
        without = std::min(without, wall([&] { sim->call(symbol, {arg}, raw); }));
    }
    row((std::string(label) + ", no hook").c_str(), counted.instructions, without);
    row((std::string(label) + ", counting").c_str(), counted.instructions, with);
}

// seconds: of sleep (modes 0 and 1); millis: of the busy wait (mode 2).
void whole_run(const char *label, unsigned mode, unsigned seconds, unsigned millis, std::vector<std::string> options = {})
{
    options.insert(options.begin(), {"--max-time", "0"});
    auto sim = make(options);
    sim->memory().write32(*sim->symbol("Bench_Mode"), mode);
    sim->memory().write32(*sim->symbol("Bench_Seconds"), seconds);
    sim->memory().write32(*sim->symbol("Bench_Millis"), millis);
    RunResult r;
    double t = wall([&] { r = sim->run(); });
    if (r.outcome != Outcome::Exited) throw std::runtime_error(r.message);
    row(label, r.instructions, t, double(r.time_ns) / 1e9);
}

} // namespace

int main()
{
    try {
        std::printf("robosim benchmark: %s\n\n", kImage.c_str());
        std::printf("%-46s %15s %8s %10s %10s %10s\n", "workload", "guest instr", "wall s", "M instr/s", "virtual s",
                    "virt/wall");
        routine("ALU loop (Bench_Spin)", "Bench_Spin", 40000000);
        routine("loads over a buffer (Bench_Sum)", "Bench_Sum", 1000);
        routine("one store a pass (Bench_Fill)", "Bench_Fill", 2000000);
        {
            auto sim = make({"--count"});
            CallOptions opts;
            opts.budget = UINT64_MAX / 4;
            uint64_t n = 0;
            double t = wall([&] { n = sim->call("Bench_Spin", {40000000}, opts).instructions; });
            row("ALU loop, --count profile", n, t);
        }
        {
            auto sim = make();
            const int calls = 20000;
            uint64_t n = 0;
            double t = wall([&] {
                for (int i = 0; i < calls; i++) n += sim->call("ZOPI_GetTimer2").instructions;
            });
            std::printf("%-46s %15s %8.3f %10.1f   (%.2f us a call)\n", "stub called by name, 20000 times", grouped(n).c_str(),
                        t, double(n) / t / 1e6, t / calls * 1e6);
        }
        whole_run("run: sleeps 600 x 100 ms", 0, 60, 0);
        whole_run("run: sleeps 10 s, per-frame routine at 30 fps", 1, 10, 0);
        whole_run("run: busy-waits on timer 2 for 2 s", 2, 0, 2000);
        whole_run("run: busy-waits 0.2 s, --service-time 0", 2, 0, 200, {"--service-time", "0"});
        std::printf("\nThe counting hook (a block hook) is what advances virtual time with the\n"
                    "instructions, so whole runs always have it.\n%s\n",
                    fast_stores_active() ? "Guest stores into pages without code take the\n"
                                           "emulator's inline path (sim/core/fast_stores.h)."
                                         : "Each guest store costs the emulator a check for\n"
                                           "code written over (this Unicorn's own path).");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "robosim_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
