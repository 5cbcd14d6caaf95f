// robosim beside the bare emulator and beside qemu-arm on the same three
// loops (bench/arm/loops.S), and what the trace and the alignment check cost
// a run: each a ratio against its goal. Wall-clock figures, best of several
// runs; instruction counts are the emulator's exact ones.
#include <unicorn/unicorn.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/core/fast_stores.h"
#include "sim/core/image.h"
#include "sim/core/machine.h"
#include "sim/core/sim.h"

using namespace robosim;

namespace {

// Times three guest loops in robosim, in a bare Unicorn engine and under qemu-arm, then whole runs
// of two applications, and prints the ratios. main counts each loop's instructions once and
// divides that same count by each emulator's time, so a quotient of two rates is also a quotient
// of times. Each timing goes through best(), which keeps the shortest of kRuns runs. A failure
// found on the way is thrown and main turns it into exit status 1, while a goal that is not met is
// only printed.
const std::string kArm = MBX_ARM_BUILD_DIR;
const std::string kLoops = kArm + "/bench/bench_loops";
const std::string kLinuxLoops = kArm + "/bench/bench_loops_linux";
const std::string kDemo = kArm + "/appimage";
const std::string kFrames = kArm + "/bench/bench_memset_frames";
constexpr double kFramesSeconds = 10; // virtual
constexpr int kRuns = 5;
// The buffer's length in 32-bit words: 2 MiB / 4 = 524,288.
constexpr uint32_t kWords = 2 * 1024 * 1024 / 4;
constexpr double kRobotHz = 192e6; // one instruction a cycle, the robot's clock

double wall(const std::function<void()> &fn)
{
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The shortest run is the one least disturbed by the rest of the host, and taking it also drops a
// slow first run that still has to translate guest code. The starting 1e9 s only has to exceed any
// real run.
double best(const std::function<void()> &fn)
{
    double t = 1e9;
    for (int i = 0; i < kRuns; i++) t = std::min(t, wall(fn));
    return t;
}

std::unique_ptr<Sim> make_sim(const std::string &image, std::vector<std::string> options = {})
{
    static const std::filesystem::path card = std::filesystem::temp_directory_path() / "robosim-bench-card";
    // Each simulator starts without a card directory, so files left by an earlier run can't change
    // the work being timed.
    std::filesystem::remove_all(card);
    auto sim = std::make_unique<Sim>();
    options.insert(options.begin(), {"--quiet", "--card", card.string()});
    // configure() and load() report errors as a string that is empty on success. Throwing here
    // means no caller ever gets a half-made simulator.
    if (std::string err = sim->configure(options); !err.empty()) throw std::runtime_error(err);
    if (std::string err = sim->load(image); !err.empty()) throw std::runtime_error(err + " (build the arm preset first)");
    return sim;
}

struct Loop {
    const char *label, *symbol, *linux_name;
    uint32_t count; // passes, or rounds over the buffer
    // The arguments in the order raw_unicorn() puts them into r0, r1 and r2. The ALU loop takes
    // only its pass count, so its callers may give 0 as the buffer. The symbol becomes a
    // std::string because == on two char pointers would compare addresses, not text.
    std::vector<uint32_t> args(uint32_t buffer) const
    {
        if (std::string(symbol) == "Loops_Alu") return {count};
        return {buffer, kWords, count};
    }
};

// The least a block hook can do: add the block's instructions to a count;
// and the least an exact budget needs besides: count down to a deadline.
uint64_t g_counted = 0;
// Not reset between runs. Five runs of the ALU loop, 40,000,000 passes of 5 instructions each,
// take about 1e9 off a start of about 9.2e18, so the hook pays for its test on each block without
// ever stopping the engine.
int64_t g_left = INT64_MAX;
// The size is in bytes and an ARM instruction takes 4, so a block of 20 bytes adds 5.
void count_block(uc_engine *, uint64_t, uint32_t size, void *) { g_counted += size / 4; }
void count_down_block(uc_engine *uc, uint64_t, uint32_t size, void *)
{
    if ((g_left -= size / 4) < 0) uc_emu_stop(uc);
}
enum class BareHook { None, Count, CountDown };

// The loop in a bare engine: the image's bytes mapped, no hook at all (or
// one of the two above).
double raw_unicorn(const Image &image, uint32_t address, const std::vector<uint32_t> &args,
                   BareHook with = BareHook::None)
{
    uc_engine *uc = nullptr;
    auto ok = [](uc_err e, const char *what) {
        if (e != UC_ERR_OK) throw std::runtime_error(std::string("raw engine: ") + what + ": " + uc_strerror(e));
    };
    ok(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc), "open");
    // Takes ownership once uc_open has succeeded, so the engine is closed on every later way out,
    // including an exception from ok().
    std::unique_ptr<uc_engine, decltype(&uc_close)> owner(uc, uc_close);
    // Unicorn fixes the CPU model when it initialises the engine, so this has to come before the
    // mappings and writes.
    ok(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_926), "model");
    // stop is only a place for the loop to return to; top is the first address past the mapped
    // RAM.
    const uint32_t stop = 0x100000, top = 0x800000;
    ok(uc_mem_map(uc, stop, 0x1000, UC_PROT_ALL), "map the return page");
    ok(uc_mem_map(uc, kImageBase, top - kImageBase, UC_PROT_ALL), "map RAM");
    for (const Segment &s : image.segments()) ok(uc_mem_write(uc, s.address, s.bytes.data(), s.bytes.size()), "write");
    uc_hook hook = 0;
    if (with != BareHook::None) {
        void *fn = with == BareHook::Count ? reinterpret_cast<void *>(&count_block) : reinterpret_cast<void *>(&count_down_block);
        // A begin of 1 above an end of 0 is Unicorn's way to ask for a hook on all addresses.
        ok(uc_hook_add(uc, &hook, UC_HOOK_BLOCK, fn, nullptr, 1, 0), "block hook");
    }
    static const int regs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2};
    // Only this lambda is timed; opening the engine and loading the image stay outside. The
    // registers are set again for each run because the run before has changed them. args may hold
    // at most three values, one for each entry of regs.
    return best([&] {
        for (size_t i = 0; i < args.size(); i++) ok(uc_reg_write(uc, regs[i], &args[i]), "registers");
        uint32_t sp = top - 16;
        ok(uc_reg_write(uc, UC_ARM_REG_SP, &sp), "sp");
        // The loop returns to stop, and reaching that address ends uc_emu_start. The two zeros set
        // no limit on time or instructions.
        ok(uc_reg_write(uc, UC_ARM_REG_LR, &stop), "lr");
        ok(uc_emu_start(uc, address, stop, 0, 0), "run");
    });
}

// qemu-arm's time for the loop alone: the run with twice the count less the run with it.
double qemu(const std::string &qemu_arm, const Loop &l)
{
    auto run = [&](uint32_t count) {
        return best([&] {
            pid_t pid = fork();
            if (pid == 0) {
                std::string n = std::to_string(count);
                execl(qemu_arm.c_str(), qemu_arm.c_str(), kLinuxLoops.c_str(), l.linux_name, n.c_str(), nullptr);
                // Reached only when execl fails. _exit skips flushing the output buffers copied
                // from the parent, which could print part of the table twice, and the nonzero
                // status makes the parent throw.
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("qemu-arm failed");
        });
    };
    // Process start-up s is in both timings and cancels: (s + 2w) - (s + w) = w. For the ALU loop
    // that is 80,000,000 passes less 40,000,000. Timing noise can still make a small difference
    // zero or negative, which main tests for.
    return run(2 * l.count) - run(l.count);
}

// The caller decides whether the goal is met; the goal itself is only text to print. Figures
// without a goal pass "(none)" and true.
void ratio(const char *what, double r, const char *goal, bool met)
{
    std::printf("  %-52s %7.2fx   goal %-26s %s\n", what, r, goal, met ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char **argv)
{
    const std::string qemu_arm = argc > 1 ? argv[1] : "/usr/bin/qemu-arm";
    try {
        // The version string is a temporary that lives to the end of this statement, so its
        // c_str() stays valid while printf reads it.
        std::printf("robosim beside the bare emulator (Unicorn %s, guest stores %s) and qemu-arm\n\n",
                    [] {
                        unsigned major = 0, minor = 0;
                        uc_version(&major, &minor);
                        return std::to_string(major) + "." + std::to_string(minor);
                    }().c_str(),
                    fast_stores_active() ? "on the fast path" : "on the library's own path");
        const Loop loops[] = {{"ALU loop (5 instructions a pass)", "Loops_Alu", "alu", 40000000},
                              {"load loop (2 MiB of words, 4 a word)", "Loops_Load", "load", 100},
                              {"store loop (2 MiB of words, 3 a word)", "Loops_Store", "store", 100}};
        // Without an executable qemu-arm its column reads "missing" and its two ratios are left
        // out; the rest still runs.
        const bool have_qemu = access(qemu_arm.c_str(), X_OK) == 0;
        std::printf("%-40s %13s %10s %10s %10s\n", "M guest instructions/s", "instructions", "robosim", "Unicorn",
                    "qemu-arm");
        auto sim = make_sim(kLoops);
        const uint32_t buffer = sim->symbol("Loops_Buffer").value();
        CallOptions opts;
        opts.budget = UINT64_MAX / 4;
        double rates[3][3] = {};
        for (size_t i = 0; i < 3; i++) {
            const Loop &l = loops[i];
            // This untimed call supplies the instruction count and is the one whose result is
            // checked; the timed repeats below discard theirs.
            CallResult counted = sim->call(l.symbol, l.args(buffer), opts);
            if (!counted.returned()) throw std::runtime_error(counted.message);
            const double n = double(counted.instructions);
            const double t_sim = best([&] { sim->call(l.symbol, l.args(buffer), opts); });
            // The image and the entry address come from the simulator, so both engines run the
            // same guest code.
            const double t_raw = raw_unicorn(sim->machine().image(), sim->symbol(l.symbol).value(), l.args(buffer));
            const double t_qemu = have_qemu ? qemu(qemu_arm, l) : 0;
            // Millions of instructions a second: 200,000,000 instructions in 0.5 s give 400.
            rates[i][0] = n / t_sim / 1e6;
            rates[i][1] = n / t_raw / 1e6;
            rates[i][2] = t_qemu > 0 ? n / t_qemu / 1e6 : 0;
            std::printf("%-40s %13s %10.0f %10.0f %10s\n", l.label, grouped(counted.instructions).c_str(), rates[i][0],
                        rates[i][1], have_qemu ? std::to_string(int(rates[i][2])).c_str() : "missing");
        }

        // What any block hook costs in this library, on the ALU loop.
        const uint32_t alu = sim->symbol("Loops_Alu").value();
        const double t_alu_raw = raw_unicorn(sim->machine().image(), alu, loops[0].args(0));
        const double t_alu_count = raw_unicorn(sim->machine().image(), alu, loops[0].args(0), BareHook::Count);
        const double t_alu_down = raw_unicorn(sim->machine().image(), alu, loops[0].args(0), BareHook::CountDown);
        std::printf("\n%-40s %10.2fx\n%-40s %10.2fx\n", "ALU loop, bare, a counting block hook", t_alu_count / t_alu_raw,
                    "ALU loop, bare, a count-down hook", t_alu_down / t_alu_raw);

        // Whole runs of the demo as make demo runs it (its keys), with and without outputs.
        auto demo = [&](std::vector<std::string> extra) {
            const std::filesystem::path out = std::filesystem::temp_directory_path() / "robosim-bench-out";
            std::filesystem::create_directories(out);
            for (std::string &e : extra) {
                // "OUT/trace.jsonl" becomes trace.jsonl inside the output directory, substr(4)
                // dropping the prefix. Arguments without the prefix, such as "--trace", pass
                // unchanged.
                if (e.rfind("OUT/", 0) == 0) e = (out / e.substr(4)).string();
            }
            extra.insert(extra.begin(), {"--keys", "0.5:0x04, 8:0x100:hold"});
            // Building the simulator and loading the image are inside the timing for every variant
            // of the demo, so the ratios compare whole runs.
            return best([&] {
                auto s = make_sim(kDemo, extra);
                RunResult r = s->run();
                if (r.outcome != Outcome::Exited) throw std::runtime_error("the demo: " + r.message);
            });
        };
        // The store-heavy application: 2 MiB cleared with memset every frame.
        uint64_t frame_instructions = 0;
        const double t_frames = best([&] {
            auto s = make_sim(kFrames, {"--max-time", std::to_string(int(kFramesSeconds))});
            RunResult r = s->run();
            // The application has to last until its time limit: the ratio below divides
            // kFramesSeconds by the wall time, which holds only if that much virtual time has
            // passed.
            if (r.outcome != Outcome::TimeBudget) throw std::runtime_error("the memset app: " + r.message);
            frame_instructions = s->machine().ticks();
        });
        const double plain = demo({});
        const double traced = demo({"--trace", "OUT/trace.jsonl"});
        const double outputs = demo({"--trace", "OUT/trace.jsonl", "--timeline", "OUT/timeline.csv", "--plot",
                                     "OUT/plot.png", "--remote-png", "OUT/remote"});

        // The alignment check on compute: the ALU loop with it and without;
        // and on the load loop, where every access goes through its hook.
        auto aligned = make_sim(kLoops, {"--check-alignment"});
        // The unchecked loops are timed afresh beside the checked ones, so each pair is measured
        // under similar conditions on the host.
        const double t_alu = best([&] { sim->call("Loops_Alu", loops[0].args(0), opts); });
        const double t_checked = best([&] { aligned->call("Loops_Alu", loops[0].args(0), opts); });
        const double t_loads = best([&] { sim->call(loops[1].symbol, loops[1].args(buffer), opts); });
        const double t_loads_checked = best([&] { aligned->call(loops[1].symbol, loops[1].args(buffer), opts); });

        std::printf("\n%-40s %10.3f s\n%-40s %10.3f s\n%-40s %10.3f s\n", "the demo, plain", plain, "the demo, --trace",
                    traced, "the demo with make demo's outputs", outputs);
        std::printf("%-40s %10.3f s for %.0f s of the robot's time, %s instructions\n",
                    "memset of 2 MiB every frame, app", t_frames, kFramesSeconds, grouped(frame_instructions).c_str());
        std::printf("\nRatios against their goals:\n");
        // Rates are the inverse of times, so bare over robosim in speed is robosim over bare in
        // time: 600 against 400 M/s gives 1.5x, which still meets the goal.
        ratio("ALU loop: robosim / bare Unicorn (time)", rates[0][1] / rates[0][0], "<= 1.5x", rates[0][1] / rates[0][0] <= 1.5);
        ratio("load loop: robosim / bare Unicorn (time)", rates[1][1] / rates[1][0], "(none)", true);
        if (have_qemu) {
            ratio("store loop: robosim / qemu-arm (time)", rates[2][2] / rates[2][0], "<= 2x", rates[2][2] / rates[2][0] <= 2);
            ratio("store loop: bare Unicorn / qemu-arm (time)", rates[2][2] / rates[2][1], "(none)", true);
        }
        // For 10 virtual seconds, 20x allows at most 0.5 s of wall time.
        ratio("memset of 2 MiB every frame: robot's time / wall", kFramesSeconds / t_frames, ">= 20x real time",
              kFramesSeconds / t_frames >= 20);
        // The rate is in millions, so 1e6 turns it back into instructions a second: 384 M/s over
        // 192 MHz is 2x real time.
        ratio("store loop, never idle: robot's time (192 MHz) / wall", rates[2][0] * 1e6 / kRobotHz, "(none)", true);
        ratio("the demo with --trace / plain", traced / plain, "<= 1.2x", traced / plain <= 1.2);
        ratio("the demo with make demo's outputs / plain", outputs / plain, "(none)", true);
        ratio("--check-alignment on the ALU loop / plain", t_checked / t_alu, "<= 1.5x", t_checked / t_alu <= 1.5);
        ratio("--check-alignment on the load loop / plain", t_loads_checked / t_loads, "(none)", true);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "side_by_side_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
