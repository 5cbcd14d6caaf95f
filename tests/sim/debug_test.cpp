// Instruction-level stops for a debugger: breakpoints, single steps and
// watchpoints (before the access, as on the processor) halt the run where they should, device writes into guest
// memory fire watchpoints, an interrupt stops a busy loop, a fault halts
// before the run ends, and a run with all of them reaches the same
// instruction count and virtual time as one without.
#include <atomic>
#include <chrono>
#include <thread>

#include "sim/core/clock.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

uint32_t word(Sim &sim, const char *symbol) { return sim.memory().read32(*sim.symbol(symbol)); }

TEST(Debugger, BreakpointsStepsAndWatchpointsKeepTheRunExact)
{
    TempDir card0;
    auto plain = simtest::make_sim("debug_app", card0.path);
    RunResult ref = plain->run();
    ASSERT_EQ(ref.outcome, Outcome::Exited) << ref.message;

    TempDir card;
    auto sim = simtest::make_sim("debug_app", card.path);
    Machine &m = sim->machine();
    const uint32_t run = *sim->symbol("Run"), counter = *sim->symbol("Debug_Counter");
    m.add_breakpoint(run);
    m.add_watchpoint(counter, 4, WatchKind::Write);
    int breaks = 0, watches = 0, steps = 0, steps_checked = 0, steps_left = 0;
    uint64_t before = 0;
    uint32_t frames_before = 0;
    sim->on_halt([&](const Sim::Halt &h) {
        ASSERT_EQ(h.fault, Outcome::Running) << h.message;
        uint32_t pc = m.reg(UC_ARM_REG_PC);
        EXPECT_EQ(pc, h.stop.pc);
        switch (h.stop.kind) {
        case DebugStop::Breakpoint:
            EXPECT_EQ(pc, run);
            breaks++;
            steps_left = 5;
            break;
        case DebugStop::Watch: {
            // Before the store into the counter, once per store.
            watches++;
            EXPECT_EQ(h.stop.address, counter);
            EXPECT_EQ(word(*sim, "Debug_Counter"), uint32_t(watches - 1));
            uint32_t insn = sim->memory().read32(pc);
            EXPECT_EQ(insn & 0x0C100000u, 0x04000000u) << "not a store at " << hex32(pc) << ": " << hex32(insn);
            break;
        }
        case DebugStop::Step:
            steps++;
            steps_left--;
            // Exactly one instruction, unless the per-frame routine ran between.
            if (word(*sim, "Debug_Frames") == frames_before) {
                EXPECT_EQ(m.instructions(), before + 1) << "step " << steps << " at " << hex32(pc);
                steps_checked++;
            }
            break;
        default:
            ADD_FAILURE() << "unexpected stop " << int(h.stop.kind);
        }
        // Five single steps after every breakpoint; a watchpoint's stop
        // between them ends the step it fell in.
        if (steps_left > 0) {
            before = m.instructions();
            frames_before = word(*sim, "Debug_Frames");
            m.set_stepping(true);
        }
    });
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_EQ(breaks, 10);
    EXPECT_EQ(watches, 10);
    EXPECT_EQ(steps, 50);
    EXPECT_GT(steps_checked, 40);
    EXPECT_EQ(r.instructions, ref.instructions);
    EXPECT_EQ(r.time_ns, ref.time_ns);
    EXPECT_EQ(word(*sim, "Debug_Frames"), word(*plain, "Debug_Frames"));
}

// A stop at every instruction of a busy loop splits every block, also those
// in which a slice of the run ends (a camera frame is due every 3200
// instructions here): the frames still come at the same instructions.
TEST(Debugger, StopsInsideBlocksLeaveTheSlicesAlone)
{
    const std::vector<std::string> opts = {"--cpu-hz", "96000"};
    TempDir card0;
    auto plain = simtest::make_sim("debug_app", card0.path, opts);
    plain->memory().write32(*plain->symbol("Debug_Mode"), 2);
    RunResult ref = plain->run();
    ASSERT_EQ(ref.outcome, Outcome::Exited) << ref.message;

    TempDir card;
    auto sim = simtest::make_sim("debug_app", card.path, opts);
    sim->memory().write32(*sim->symbol("Debug_Mode"), 2);
    Machine &m = sim->machine();
    const Symbol *loop = m.image().symbol_at(*sim->symbol("Debug_Wait_Frames"));
    ASSERT_TRUE(loop && loop->size >= 8);
    for (uint32_t a = loop->address; a < loop->address + loop->size - 4; a += 4) m.add_breakpoint(a);
    uint64_t stops = 0;
    sim->on_halt([&](const Sim::Halt &h) { stops += h.stop.kind == DebugStop::Breakpoint; });
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_GT(stops, 3 * 3200 / 4u);
    EXPECT_EQ(r.instructions, ref.instructions);
    EXPECT_EQ(r.time_ns, ref.time_ns);
}

// With cycles as virtual time, a front end's slices (an attached debugger
// ends one every tick) and a debugger's stops at block starts, inside
// blocks and at single steps leave the cycles, and so the whole run, as
// they are without them.
TEST(Debugger, CyclesAreThoseOfTheRunWithout)
{
    struct Counts {
        uint64_t instructions, cycles, time_ns, stops;
    };
    const auto run = [](bool attach, bool stops) {
        TempDir card;
        auto sim = simtest::make_sim("debug_app", card.path, {"--timing", "cycles", "--cpu-hz", "96000"});
        sim->memory().write32(*sim->symbol("Debug_Mode"), 2);
        Machine &m = sim->machine();
        uint64_t n = 0;
        if (stops) {
            const Symbol *loop = m.image().symbol_at(*sim->symbol("Debug_Wait_Frames"));
            for (uint32_t a = loop->address; a < loop->address + loop->size - 4; a += 4) m.add_breakpoint(a);
            const uint32_t run_fn = *sim->symbol("Run");
            m.add_breakpoint(run_fn);
            sim->on_halt([&m, &n, run_fn](const Sim::Halt &h) {
                n++;
                if (h.stop.pc == run_fn || h.stop.kind == DebugStop::Step) m.set_stepping(n % 7 != 0);
            });
        }
        if (attach) sim->control().attach(false);
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
        return Counts{r.instructions, m.cycles(), r.time_ns, n};
    };
    const Counts plain = run(false, false);
    for (auto [attach, stops] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        SCOPED_TRACE(std::string(attach ? "attached" : "") + (stops ? " stops" : ""));
        const Counts c = run(attach, stops);
        if (stops) {
            EXPECT_GT(c.stops, 1000u);
        }
        EXPECT_EQ(c.cycles, plain.cycles);
        EXPECT_EQ(c.instructions, plain.instructions);
        EXPECT_EQ(c.time_ns, plain.time_ns);
    }
}

TEST(Debugger, DeviceWritesIntoGuestMemoryFireWatchpoints)
{
    TempDir card;
    auto sim = simtest::make_sim("debug_app", card.path);
    Machine &m = sim->machine();
    const uint32_t routine = *sim->symbol("Debug_Frame");
    m.add_breakpoint(routine);
    uint32_t frame = 0, frames_at_watch = 0;
    int watch_hits = 0;
    sim->on_halt([&](const Sim::Halt &h) {
        if (h.stop.kind == DebugStop::Breakpoint && frame == 0) {
            frame = m.reg(UC_ARM_REG_R0); // the frame the firmware hands the routine
            m.remove_breakpoint(routine);
            m.add_watchpoint(frame + 100, 4, WatchKind::Write);
        } else if (h.stop.kind == DebugStop::Watch) {
            // The simulator wrote the next frame; the routine has not seen it yet.
            watch_hits++;
            EXPECT_EQ(h.stop.address, frame + 100);
            frames_at_watch = word(*sim, "Debug_Frames");
            m.clear_debug();
        }
    });
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    ASSERT_NE(frame, 0u);
    EXPECT_EQ(watch_hits, 1);
    EXPECT_EQ(frames_at_watch, 1u);
}

TEST(Debugger, InterruptStopsABusyLoop)
{
    TempDir card;
    auto sim = simtest::make_sim("debug_app", card.path, {"--max-time", "3600s"});
    sim->memory().write32(*sim->symbol("Debug_Mode"), 1);
    Machine &m = sim->machine();
    // Interrupts come until one finds the program in its busy loop (an
    // early one may find it still starting).
    std::atomic<bool> in_loop{false};
    sim->on_halt([&](const Sim::Halt &h) {
        EXPECT_EQ(h.stop.kind, DebugStop::Interrupt);
        if (m.describe(h.stop.pc).rfind("Run", 0) == 0) {
            in_loop = true;
            sim->memory().write32(*sim->symbol("Debug_Mode"), 0);
        }
    });
    std::thread interrupter([&] {
        while (!in_loop) {
            m.interrupt();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    RunResult r = sim->run();
    in_loop = true;
    interrupter.join();
    EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_LT(r.time_ns, 3600000000000u); // ended by the interrupt, not by the budget
}

TEST(Debugger, FaultHaltsAtTheFaultingInstructionBeforeTheRunEnds)
{
    TempDir card;
    auto sim = simtest::make_sim("faults_app", card.path);
    sim->memory().write32(*sim->symbol("Fault_Select"), 1);
    std::vector<Sim::Halt> halts;
    sim->on_halt([&](const Sim::Halt &h) { halts.push_back(h); });
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Unmapped);
    ASSERT_EQ(halts.size(), 1u);
    EXPECT_EQ(halts[0].fault, Outcome::Unmapped);
    EXPECT_EQ(halts[0].stop.pc, r.pc);
    EXPECT_EQ(halts[0].message, r.message);
}

} // namespace
