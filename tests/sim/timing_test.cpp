// The ARM926 timing model against cycle counts worked out by hand from the
// core's instruction cycle table: one row a table entry, then the
// interlock examples, then what --timing does to a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sim/core/caches.h"
#include "sim/core/clock.h"
#include "sim/core/timing.h"
#include "sim_fixture.h"

namespace robosim {
namespace {

struct Row {
    const char *what;
    std::vector<uint32_t> code;
    uint32_t cycles; // the block, its last instruction's branch not taken
    uint32_t total;  // when the last instruction writes the pc (or branches)
    BlockExit exit;
};

void check(const Row &r)
{
    BlockTiming t = block_timing(r.code.data(), r.code.size());
    EXPECT_EQ(t.cycles, r.cycles) << r.what;
    EXPECT_EQ(t.cycles + t.taken, r.total) << r.what;
    EXPECT_EQ(int(t.exit), int(r.exit)) << r.what;
}

constexpr BlockExit F = BlockExit::Fall, B = BlockExit::Branch, C = BlockExit::Call;

TEST(TimingTable, EachRow)
{
    const Row rows[] = {
        {"add r0, r1, r2", {0xe0810002}, 1, 1, F},
        {"add r0, r1, r2, lsl r3: a register-controlled shift", {0xe0810312}, 2, 2, F},
        {"add pc, r1, r2: arithmetic into the pc", {0xe081f002}, 1, 3, B},
        {"mov pc, lr: logical into the pc", {0xe1a0f00e}, 1, 4, B},
        {"mov pc, r1, lsl r2: shifted into the pc", {0xe1a0f211}, 2, 4, B},
        {"clz r0, r1", {0xe16f0f11}, 1, 1, F},
        {"ldr r0, [r1]", {0xe5910000}, 1, 1, F},
        {"ldr r0, [r1, r2]: an unscaled register offset", {0xe7910002}, 1, 1, F},
        {"ldr r0, [r1, r2, lsl #2]: a scaled offset", {0xe7910102}, 2, 2, F},
        {"ldr pc, [sp], #4: the pc loaded", {0xe49df004}, 1, 5, B},
        {"ldr pc, [r1, r2, lsl #2]: the pc loaded, a scaled offset", {0xe791f102}, 2, 6, B},
        {"ldrd r2, [r1]", {0xe1c120d0}, 2, 2, F},
        {"str r0, [r1]", {0xe5810000}, 1, 1, F},
        {"str r0, [r1, r2, lsl #2]: a scaled offset", {0xe7810102}, 2, 2, F},
        {"strd r2, [r1]", {0xe1c120f0}, 2, 2, F},
        {"ldm r1, {r2}: one register", {0xe8910004}, 2, 2, F},
        {"ldm r1, {r2-r5}: n registers", {0xe891003c}, 4, 4, F},
        {"pop {r4, pc}: n registers and the pc, n + 4", {0xe8bd8010}, 2, 6, B},
        {"stm r1, {r2-r5}", {0xe881003c}, 4, 4, F},
        {"push {r4-r7, lr}", {0xe92d40f0}, 5, 5, F},
        {"mul r0, r1, r2", {0xe0000291}, 2, 2, F},
        {"muls r0, r1, r2", {0xe0100291}, 4, 4, F},
        {"mla r0, r1, r2, r3", {0xe0203291}, 2, 2, F},
        {"umull r0, r1, r2, r3", {0xe0810392}, 3, 3, F},
        {"smlals r0, r1, r2, r3", {0xe0f10392}, 5, 5, F},
        {"smulbb r0, r1, r2", {0xe1600281}, 1, 1, F},
        {"smlalbb r0, r1, r2, r3", {0xe1410382}, 2, 2, F},
        {"swp r0, r1, [r2]", {0xe1020091}, 2, 2, F},
        {"qadd r0, r1, r2", {0xe1020051}, 1, 1, F},
        {"mrs r0, cpsr", {0xe10f0000}, 2, 2, F},
        {"msr cpsr_f, r0: the flags alone", {0xe128f000}, 1, 1, F},
        {"msr cpsr_c, r0: a control field", {0xe121f000}, 3, 3, F},
        {"svc 0xf0", {0xef0000f0}, 3, 3, F},
        {"b .: the refill when taken", {0xeafffffe}, 1, 3, B},
        {"bne .: not taken costs one", {0x1afffffe}, 1, 3, B},
        {"bl .", {0xebfffffe}, 1, 3, C},
        {"blx . (to Thumb code)", {0xfafffffe}, 1, 3, C},
        {"bx lr", {0xe12fff1e}, 1, 3, B},
        {"blx r3", {0xe12fff33}, 1, 3, C},
    };
    for (const Row &r : rows) check(r);
}

TEST(TimingTable, Interlocks)
{
    const Row rows[] = {
        {"ldr r0, [r1]; add r2, r0, r3: one-cycle load-use", {0xe5910000, 0xe0802003}, 3, 3, F},
        {"ldr r0, [r1]; add r3, r4, r5: independent", {0xe5910000, 0xe0843005}, 2, 2, F},
        {"add r0, r1, r2; add r3, r0, r4: the ALU forwards", {0xe0810002, 0xe0803004}, 2, 2, F},
        {"ldrb r0, [r1, #1]; add r2, r0, r3; add r4, r0, r5: two cycles on the first add only",
         {0xe5d10001, 0xe0802003, 0xe0804005}, 5, 5, F},
        {"ldrh r0, [r1]; add r2, r0, r3: two cycles", {0xe1d100b0, 0xe0802003}, 4, 4, F},
        {"ldrb r0, [r1]; mov r9, r9; add r4, r0, r5: one cycle after a single-cycle gap",
         {0xe5d10000, 0xe1a09009, 0xe0804005}, 4, 4, F},
        {"ldrb r0, [r1]; mul r6, r7, r8; add r4, r0, r5: a multi-cycle gap hides it",
         {0xe5d10000, 0xe0060897, 0xe0804005}, 4, 4, F},
        {"ldr r0, [r1]; str r0, [r2]: no forwarding to the store data", {0xe5910000, 0xe5820000}, 3, 3, F},
        {"ldr r0, [r1]; mla r2, r3, r4, r0: nor to the accumulator", {0xe5910000, 0xe0220493}, 4, 4, F},
        {"ldr r0, [r1]; mov r9, r9; str r0, [r2]: a gap removes it", {0xe5910000, 0xe1a09009, 0xe5820000}, 3, 3, F},
        {"ldr r0, [r1]; stmia r0, {r1-r2}: the base", {0xe5910000, 0xe8800006}, 4, 4, F},
        {"ldm r1, {r2-r5}; add r6, r5, r0: the last register loaded", {0xe891003c, 0xe0856000}, 6, 6, F},
        {"ldm r1, {r2-r5}; add r6, r2, r0: an early one", {0xe891003c, 0xe0826000}, 5, 5, F},
        {"ldrd r2, [r1]; add r0, r3, r4: the second word used", {0xe1c120d0, 0xe0830004}, 4, 4, F},
        {"mul r0, r1, r2; add r3, r0, r4: the product one cycle late", {0xe0000291, 0xe0803004}, 4, 4, F},
        {"ldr r0, [r1]; add r2, r0, r3; bx lr: a block ends in its branch",
         {0xe5910000, 0xe0802003, 0xe12fff1e}, 4, 6, B},
    };
    for (const Row &r : rows) check(r);
}

// Five lines of one set of a 4 KiB cache (32 sets of four): the least
// recently used one goes.
TEST(TimingCaches, FourWayLeastRecentlyUsed)
{
    Cache c(4096);
    const struct {
        uint32_t address;
        bool hit;
    } steps[] = {{0, false},    {1024, false}, {2048, false}, {3072, false}, {0, true},
                 {4096, false}, {1024, false}, {0, true},     {2048, false}, {3072, false}};
    for (auto s : steps) EXPECT_EQ(c.touch(s.address + 4, true), s.hit) << s.address;
    EXPECT_FALSE(c.touch(8192, false)) << "a store miss";
    EXPECT_FALSE(c.touch(8192, true)) << "allocates nothing";
}

TEST(TimingCaches, WriteBufferWaitsOnlyWhenFull)
{
    CacheSettings s;
    s.write_cycles = 2;
    Caches c(s);
    uint32_t stall = 0;
    for (uint32_t i = 0; i < 16; i++) stall += c.data(0x1000 + 64 * i, true, 0, 0x800000);
    EXPECT_EQ(stall, 0u) << "sixteen words fit";
    EXPECT_EQ(c.data(0x3000, true, 0, 0x800000), 2u) << "the seventeenth waits for the first, done at cycle 2";
    EXPECT_EQ(c.data(0x3400, true, 100, 0x800000), 0u) << "drained by cycle 100";
    EXPECT_EQ(c.data(0xFFF00000, false, 100, 0x800000), s.device_cycles) << "a device register";
    EXPECT_EQ(c.data(0x2000, false, 100, 0x800000), s.miss_cycles) << "a load misses once";
    EXPECT_EQ(c.data(0x2004, false, 100, 0x800000), 0u) << "then its line is there";
}

TEST(TimingCaches, SmallerCachesCostMore)
{
    uint64_t per_size[2] = {};
    const char *sizes[2] = {"4K", "128K"};
    for (int i = 0; i < 2; i++) {
        simtest::TempDir card;
        // The camera example compares whole frames: far more data than 4 KiB.
        auto sim = simtest::make_sim(std::string(MBX_ARM_BUILD_DIR) + "/examples/camera_change", card.path,
                                     {"--timing", "estimate", "--caches", "--icache-size", sizes[i], "--dcache-size", sizes[i],
                                      "--max-time", "1s"});
        sim->run();
        per_size[i] = sim->machine().cycles();
        EXPECT_GT(sim->machine().caches()->counts().data_misses, 0u);
    }
    EXPECT_GT(per_size[0], per_size[1]);
}

// Device registers are served by callbacks that no memory hook sees; each
// access the guest makes still waits its --device-cycles.
TEST(TimingCaches, DeviceRegistersWait)
{
    uint64_t cycles[2] = {}, accesses[2] = {};
    const char *waits[2] = {"0", "10"};
    for (int i = 0; i < 2; i++) {
        simtest::TempDir card;
        // Recording and playing back sound goes through device registers.
        auto sim = simtest::make_sim(std::string(MBX_ARM_BUILD_DIR) + "/examples/record_play", card.path,
                                     {"--timing", "estimate", "--caches", "--device-cycles", waits[i], "--max-time", "1s"});
        sim->run();
        cycles[i] = sim->machine().cycles();
        accesses[i] = sim->machine().caches()->counts().device;
    }
    EXPECT_GT(accesses[0], 1000u);
    EXPECT_EQ(accesses[1], accesses[0]);
    EXPECT_EQ(cycles[1] - cycles[0], 10 * accesses[0]);
}

// A run resumed from a saved moment goes on with the caches as they were:
// its cycles and misses come out as the whole run's.
TEST(TimingCaches, ResumedRunKeepsTheCaches)
{
    simtest::TempDir dir;
    auto run = [&](const std::string &args) {
        const std::string out = (dir / "out.txt").string();
        EXPECT_EQ(std::system((std::string(ROBOSIM_EXE) + " " + args + " >'" + out + "' 2>&1").c_str()) >> 8, 21);
        std::string lines, text = simtest::read_file(out);
        for (const char *label : {"  cycles ", "  caches "}) {
            size_t at = text.find(label);
            if (at != std::string::npos) lines += text.substr(at, text.find('\n', at) - at) + "\n";
        }
        return lines;
    };
    const std::string image = std::string(MBX_ARM_BUILD_DIR) + "/examples/camera_change";
    const std::string whole = run(image + " --card '" + (dir / "c1").string() +
                                  "' --max-time 2s --timing cycles --caches --dcache-size 4K --save-at 1s '" +
                                  (dir / "moment").string() + "'");
    EXPECT_NE(whole.find("caches"), std::string::npos) << whole;
    EXPECT_EQ(run("--resume '" + (dir / "moment").string() + "' --card '" + (dir / "c2").string() + "'"), whole);
}

// --timing cycles: virtual time, the summary and the per-frame routine's
// report go by the model's cycles; the default stays by instructions.
TEST(TimingRun, CyclesAreTime)
{
    struct Mode {
        const char *timing;
        bool cycles_shown, cycles_are_time;
    };
    for (Mode m : {Mode{"instructions", false, false}, Mode{"estimate", true, false}, Mode{"cycles", true, true}}) {
        SCOPED_TRACE(m.timing);
        simtest::TempDir card;
        auto sp = simtest::make_sim("appimage", card.path, {"--timing", m.timing, "--max-time", "50ms"});
        Sim &sim = *sp;
        RunResult r = sim.run();
        const Machine &mc = sim.machine();
        EXPECT_EQ(mc.observing(), m.cycles_shown);
        Summary s;
        sim.summarize(s);
        bool shown = false;
        for (auto &[label, text] : s.lines()) shown |= label == "cycles";
        EXPECT_EQ(shown, m.cycles_shown);
        if (m.cycles_shown) {
            EXPECT_GT(mc.cycles(), mc.instructions()); // loads, stores and branches cost more
        }
        // Busy time is ticks at the clock rate: the rest was asleep or in services.
        const uint64_t ticks = m.cycles_are_time ? mc.cycles() : mc.instructions();
        const uint64_t busy_ns = uint64_t((unsigned __int128)ticks * 1000000000u / sim.clock().settings.cpu_hz);
        EXPECT_LE(busy_ns, r.time_ns);
        EXPECT_EQ(r.outcome, Outcome::TimeBudget);
    }
}

} // namespace
} // namespace robosim
