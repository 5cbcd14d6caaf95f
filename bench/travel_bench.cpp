// Time travel's cost: whole runs with moments every 100 ms beside the same
// runs without (the instruction counts must be equal, the wall time is
// the cost), a seek to times all through a 10-minute run (restoring the
// nearest earlier moment and running forward to the time), and the memory
// the history holds against its bound. Wall-clock figures, best of
// several tries; not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/sim.h"

using namespace robosim;

namespace {

// Compares whole runs with and without a kept history, then times seeks through one long run.
// make() builds a ready simulator for each run, and best_run() repeats a workload kTries times.
// For the seeks, one simulator runs the 10 minutes and keeps its history, and a fresh one for each
// target time resumes from one of those moments and runs on. An exception ends the program with
// status 1, while a cost above its goal or a history over its bound is only printed.
const std::string kArm = MBX_ARM_BUILD_DIR;
const std::filesystem::path kCard = std::filesystem::temp_directory_path() / "robosim-travel-bench-card";
constexpr int kTries = 5;

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Workload {
    const char *label;
    std::string image;
    std::vector<std::string> options;
    // May be empty. make() calls it after load(), because it can look up symbols of the loaded
    // image, and before the run starts.
    std::function<void(Sim &)> prepare;
};

std::unique_ptr<Sim> make(const Workload &w, std::vector<std::string> extra)
{
    // Works on a copy: the same workload is made many times and must not gather options from one
    // run to the next.
    std::vector<std::string> options = w.options;
    options.insert(options.begin(), {"--quiet", "--card", kCard.string()});
    options.insert(options.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<Sim>();
    if (std::string err = sim->configure(options); !err.empty()) throw std::runtime_error(err);
    if (std::string err = sim->load(w.image); !err.empty()) throw std::runtime_error(err + " (build the arm preset first)");
    if (w.prepare) w.prepare(*sim);
    return sim;
}

// Only the wall time is a minimum over the tries, starting above any real run; the other two
// fields hold the last try's values.
struct Timed {
    double wall_s = 1e9;
    uint64_t instructions = 0;
    size_t moments = 0;
};

Timed best_run(const Workload &w, std::vector<std::string> extra)
{
    Timed t;
    for (int i = 0; i < kTries; i++) {
        auto sim = make(w, extra);
        // The clock starts after make(), so configuring and loading are not part of the cost.
        auto t0 = std::chrono::steady_clock::now();
        RunResult r = sim->run();
        t.wall_s = std::min(t.wall_s, seconds_since(t0));
        t.instructions = r.instructions;
        t.moments = sim->history().size();
    }
    return t;
}

} // namespace

int main()
{
    try {
        const Workload demo{"the demo: 0x04 at 0.5 s, stop key at 30 s", kArm + "/appimage",
                            {"--keys", "0.5:0x04, 30:0x100:hold"}, {}};
        const Workload frames{"per-frame routine at 30 fps, 20 s asleep", kArm + "/tests/bench_app", {"--max-time", "0"},
                              [](Sim &sim) {
                                  sim.memory().write32(*sim.symbol("Bench_Mode"), 1);
                                  sim.memory().write32(*sim.symbol("Bench_Seconds"), 20);
                              }};
        std::printf("Moments every 100 ms (--history 256M): whole runs, best of %d (goal: at most 10%% more)\n\n", kTries);
        std::printf("  %-44s %10s %10s %8s %8s  %s\n", "workload", "plain s", "moments s", "cost", "moments", "instructions");
        for (const Workload *w : {&demo, &frames}) {
            const Timed plain = best_run(*w, {});
            const Timed kept = best_run(*w, {"--history", "256M", "--snapshot-every", "100ms"});
            // The cost is the extra share of time: 2.2 s against 2.0 s gives (1.1 - 1) * 100 =
            // 10.0%. Differing instruction counts would mean that keeping moments had changed the
            // run itself.
            std::printf("  %-44s %10.3f %10.3f %7.1f%% %8zu  %s\n", w->label, plain.wall_s, kept.wall_s,
                        (kept.wall_s / plain.wall_s - 1) * 100, kept.moments,
                        plain.instructions == kept.instructions ? "equal" : "DIFFER");
        }

        // A 10-minute run of the demo (it blinks its light once it has
        // driven), its history, then seeks all through it in a second
        // simulator: restore the nearest moment, run forward to the time.
        const Workload long_run{"the demo for 10 minutes", kArm + "/appimage", {"--keys", "0.5:0x04", "--max-time", "600s"}, {}};
        for (const char *bound : {"256M", "16M"}) {
            // Has to stay alive through the seeks below, which take their moments from its
            // history.
            auto first = make(long_run, {"--history", bound});
            auto t0 = std::chrono::steady_clock::now();
            first->run();
            const double run_s = seconds_since(t0);
            const History &h = first->history();
            uint64_t limit = 0;
            // Turns the option's text into bytes, to compare with what the history holds.
            parse_size(bound, limit);
            std::printf("\n10-minute run with --history %s: %.2f s wall, %zu moments from %.1f s to %.1f s, %.1f MiB held "
                        "(bound %.0f MiB)%s\n",
                        bound, run_s, h.size(), double(h.earliest()->time_ns) / 1e9, double(h.latest()->time_ns) / 1e9,
                        double(h.held()) / (1 << 20), double(limit) / (1 << 20), h.held() <= limit ? "" : "  OVER THE BOUND");
            double worst = 0, total = 0;
            int seeks = 0;
            // Targets in nanoseconds: 7 s, 44 s, 81 s and so on up to 599 s, 17 seeks in all.
            for (uint64_t t = 7000000000; t < 600000000000; t += 37000000000) {
                const Moment *m = h.at_or_before(t);
                // Built without a history option and before the clock starts, so a seek's time is
                // only resume() and the run forward.
                auto sim = make(long_run, {});
                // Replaces the 600 s limit given in the options, so it has to follow make(); run()
                // then stops at the target time.
                sim->settings().max_time_ns = t;
                auto s0 = std::chrono::steady_clock::now();
                if (std::string err = sim->resume(*m); !err.empty()) throw std::runtime_error(err);
                RunResult r = sim->run();
                const double s = seconds_since(s0);
                // A run that ends earlier has not reached the target, and its short time would
                // make seeking look cheaper than it is.
                if (r.time_ns < t) throw std::runtime_error("a seek ended before its time");
                worst = std::max(worst, s);
                total += s;
                seeks++;
            }
            std::printf("  %d seeks through it: %.1f ms on average, %.1f ms at worst (goal: at most 250 ms)\n", seeks,
                        total / seeks * 1e3, worst * 1e3);
        }
        std::filesystem::remove_all(kCard);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "travel_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
