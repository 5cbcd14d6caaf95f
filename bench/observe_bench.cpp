// What observing every block costs: the timing model (--timing estimate,
// --timing cycles), the profiler (--profile, --callgrind) and coverage
// (--coverage) against the plain run, and caches for comparison (a hook on
// every load and store, with no goal), on the demo with its key script and
// on a per-frame routine at 30 fps. The simulator's processor time (steadier
// than wall time on a busy machine), best of eleven rounds, each round
// running every mode once so a busy spell slows them all alike; the
// instruction counts are the emulator's exact ones and show the runs are the
// same runs. `observe_bench demo` or `observe_bench 30` runs one workload.
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/sim.h"

using namespace robosim;

namespace {

const std::filesystem::path kOut = std::filesystem::temp_directory_path() / "robosim-observe-bench";

struct Workload {
    const char *name;
    std::string image;
    std::vector<std::string> options;
    unsigned bench_mode; // for bench_app; ignored otherwise
};

struct Timed {
    double seconds;
    uint64_t instructions, cycles;
};

template <class F> double cpu_seconds(F fn)
{
    timespec a{}, b{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    fn();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
}

Timed run_once(const Workload &w, const std::vector<std::string> &extra)
{
    auto sim = std::make_unique<Sim>();
    std::vector<std::string> options = {"--quiet", "--card", (kOut / "card").string()};
    options.insert(options.end(), w.options.begin(), w.options.end());
    options.insert(options.end(), extra.begin(), extra.end());
    if (std::string err = sim->configure(options); !err.empty()) throw std::runtime_error(err);
    if (std::string err = sim->load(w.image); !err.empty()) throw std::runtime_error(err + " (build the arm preset first)");
    if (auto mode = sim->symbol("Bench_Mode")) {
        sim->memory().write32(*mode, w.bench_mode);
        sim->memory().write32(*sim->symbol("Bench_Seconds"), 10);
    }
    RunResult r;
    const double t = cpu_seconds([&] { r = sim->run(); });
    if (r.outcome != Outcome::Exited) throw std::runtime_error(std::string(w.name) + ": " + r.message);
    return {t, r.instructions, sim->machine().cycles()};
}

// Each option set's best time over the rounds; the first set is the plain run.
std::vector<Timed> run(const Workload &w, const std::vector<std::vector<std::string>> &sets)
{
    std::vector<Timed> best(sets.size(), Timed{1e9, 0, 0});
    for (int round = 0; round < 11; round++) {
        for (size_t i = 0; i < sets.size(); i++) {
            const Timed t = run_once(w, sets[i]);
            if (t.seconds < best[i].seconds) best[i] = t;
        }
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        std::filesystem::create_directories(kOut / "card");
        const std::string arm = MBX_ARM_BUILD_DIR;
        const Workload workloads[] = {
            {"the demo", arm + "/appimage", {"--keys", "0.5:0x04, 8:0x100:hold"}, 0},
            {"per-frame routine at 30 fps, 10 s", arm + "/tests/bench_app", {"--max-time", "0"}, 1},
        };
        struct Mode {
            const char *what;
            std::vector<std::string> options;
            double goal;
        };
        const Mode modes[] = {
            {"--timing estimate", {"--timing", "estimate"}, 1.2},
            {"--timing cycles", {"--timing", "cycles"}, 1.2},
            {"--profile", {"--profile", (kOut / "p.folded").string()}, 1.3},
            {"--callgrind", {"--callgrind", (kOut / "cg.out").string()}, 1.3},
            {"--coverage", {"--coverage", (kOut / "c.info").string()}, 1.3},
            {"--timing cycles --caches", {"--timing", "cycles", "--caches"}, 0},
        };
        std::printf("%-36s %-26s %15s %15s %8s %7s %6s\n", "workload", "with", "guest instr", "est. cycles", "cpu s",
                    "x plain", "goal");
        const std::string only = argc > 1 ? argv[1] : "";
        std::vector<std::vector<std::string>> sets = {{}};
        for (const Mode &m : modes) sets.push_back(m.options);
        for (const Workload &w : workloads) {
            if (std::string(w.name).find(only) == std::string::npos) continue;
            const std::vector<Timed> times = run(w, sets);
            const Timed &plain = times[0];
            std::printf("%-36s %-26s %15s %15s %8.3f %7s\n", w.name, "(plain)", grouped(plain.instructions).c_str(), "-",
                        plain.seconds, "1.00");
            for (size_t i = 0; i < std::size(modes); i++) {
                const Mode &m = modes[i];
                const Timed &t = times[i + 1];
                std::printf("%-36s %-26s %15s %15s %8.3f %7.2f %6s\n", "", m.what, grouped(t.instructions).c_str(),
                            grouped(t.cycles).c_str(), t.seconds, t.seconds / plain.seconds,
                            m.goal ? std::to_string(m.goal).substr(0, 3).c_str() : "-");
            }
        }
        std::printf("\nWith --timing cycles virtual time runs by cycles, so the same run executes\n"
                    "other instructions (a busy-wait polls fewer times in the same virtual time).\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "observe_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
