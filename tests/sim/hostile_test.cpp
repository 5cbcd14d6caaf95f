// A hostile application against the simulator: every attack ends within
// the run's budgets, with one clear line, and costs the host work in
// proportion to what the run observes, not to what the guest asks for.
#include <random>

#include "sim/card.h"
#include "sim/clock.h"
#include "sim/keys.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

std::unique_ptr<Sim> hostile(const TempDir &card, unsigned select, std::vector<std::string> options = {},
                             unsigned count = 1)
{
    auto sim = simtest::make_sim("hostile_app", card.path, std::move(options));
    sim->memory().write32(*sim->symbol("Hostile_Select"), select);
    sim->memory().write32(*sim->symbol("Hostile_Count"), count);
    return sim;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Sleeps that would outlast the budget end the run at the budget exactly;
// the clock runs a few events for it, not one per microphone chunk of the
// time slept.
TEST(Hostile, SleepsEndAtTheTimeBudget)
{
    struct Case {
        unsigned select;
        std::vector<std::string> options;
        uint64_t end_ns;
        const char *what;
    };
    const Case cases[] = {
        {1, {}, 60000000000ull, "in the per-frame routine asleep forever"},
        {2, {}, 60000000000ull, "in the per-frame routine asleep for an hour"},
        {2, {"--max-time", "2s"}, 2000000000ull, "an hour in the routine under 2 s"},
        {3, {"--max-time", "5s"}, 5000000000ull, "the main program asleep forever"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TempDir card;
        auto sim = hostile(card, k.select, k.options);
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::TimeBudget) << r.message;
        EXPECT_EQ(r.time_ns, k.end_ns);
        EXPECT_TRUE(contains(r.message, "budget of")) << r.message;
        EXPECT_TRUE(contains(r.message, "asleep at")) << r.message;
        EXPECT_LT(sim->clock().events_run(), 2000u);
        EXPECT_LE(sim->clock().slept_ns(), r.time_ns);
    }
}

// Without a time budget the longest sleep (310 days) is slept through at
// once, and the run goes on to its clean end.
TEST(Hostile, SleepWithoutBudgetSkipsTimeAtOnce)
{
    TempDir card;
    auto sim = hostile(card, 3, {"--max-time", "0"});
    RunResult r = sim->run();
    EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_GT(r.time_ns, 310ull * 24 * 3600 * 1000000000ull);
    EXPECT_LT(sim->clock().events_run(), 2000u);
}

// A routine without a budget of its own (0) still stops at the run's.
TEST(Hostile, RoutineWithoutBudgetStopsAtTheRunsBudgets)
{
    TempDir card;
    {
        auto sim = hostile(card, 4, {"--routine-budget", "0", "--max-time", "50ms"});
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::TimeBudget) << r.message;
        EXPECT_GE(r.time_ns, 50000000ull);
        EXPECT_LT(r.time_ns, 50001000ull);
        EXPECT_TRUE(contains(r.message, "per-frame")) << r.message;
    }
    {
        auto sim = hostile(card, 4, {"--routine-budget", "0", "--max-instructions", "500000"});
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::InstructionBudget) << r.message;
        EXPECT_LE(r.instructions, 500000u + 16);
    }
    {
        auto sim = hostile(card, 4, {"--routine-budget", "1000"});
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::RoutineBudget) << r.message;
    }
}

TEST(Hostile, AbsurdOptionValuesAreRefused)
{
    const std::vector<std::string> bad[] = {
        {"--service-time", "1.8e10s"}, {"--sleep-unit", "2s"},   {"--timer-tick", "1min"},
        {"--max-time", "1e12s"},       {"--cpu-hz", "0"},         {"--cpu-hz", "100000000000"},
        {"--stack-size", "0"},         {"--stack-size", "0x5F0000"}, {"--stack-size", "0x4100"},
        {"--keys", "1:0"},
    };
    for (const auto &args : bad) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Sim sim;
        std::string err = sim.configure(args);
        Outcome kind = Outcome::Running;
        if (err.empty()) err = sim.load(simtest::arm_image("hostile_app"), &kind);
        EXPECT_NE(err, "");
        if (kind != Outcome::Running) {
            EXPECT_EQ(kind, Outcome::Usage) << err;
        }
    }
}

// Creating files lists each folder once, not once for every new name.
TEST(Hostile, CreatingManyFilesListsTheFolderOnce)
{
    TempDir card;
    std::filesystem::create_directory(card / "h"); // the card makes no folders
    auto sim = hostile(card, 5, {}, 3000);
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_EQ(sim->memory().read32(*sim->symbol("Hostile_Result")), 3000u);
    EXPECT_LE(sim->device<Card>().folder_listings(), 2u);
    size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(card / "h")) files += e.is_regular_file();
    EXPECT_EQ(files, 3000u);
}

// A call with the wrong guard word is refused before its argument block is read.
TEST(Hostile, WrongGuardIsRefusedBeforeTheArgumentBlock)
{
    TempDir card;
    auto sim = hostile(card, 6);
    RunResult r = sim->run();
    EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_EQ(sim->memory().read32(*sim->symbol("Hostile_Result")), 0xFFFFFFFFu);
    EXPECT_EQ(sim->services().guard_failures(), 1u);
}

// A routine attached at a data address faults where it was entered.
TEST(Hostile, RoutineAtADataAddressIsReportedThere)
{
    TempDir card;
    auto sim = hostile(card, 7);
    RunResult r = sim->run();
    EXPECT_EQ(r.outcome, Outcome::JumpOutside) << r.message;
    EXPECT_EQ(r.pc, *sim->symbol("Hostile_Data")) << r.message;
    EXPECT_TRUE(contains(r.message, "Hostile_Data")) << r.message;
}


// A card folder whose parent is missing is not made, nor is any folder above it.
TEST(Hostile, CardFolderIsMadeOnlyWhereItsParentIs)
{
    TempDir dir;
    auto sim = simtest::make_sim("hostile_app", dir / "a" / "b" / "c");
    sim->memory().write32(*sim->symbol("Hostile_Select"), 5);
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_EQ(sim->memory().read32(*sim->symbol("Hostile_Result")), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    ASSERT_EQ(sim->warnings().size(), 1u);
    EXPECT_TRUE(contains(sim->warnings()[0], "cannot be used")) << sim->warnings()[0];
}

// Long key scripts: each read sweeps forward instead of scanning the script,
// and still agrees with the script at every time, overlapping presses and
// presses between two reads included.
TEST(Hostile, KeyReadsFollowLongScripts)
{
    std::mt19937_64 rng(18);
    std::string script;
    const int presses = 20000;
    for (int i = 0; i < presses; i++) {
        uint64_t at_us = rng() % 4000000, len_us = rng() % 3 == 0 ? rng() % 50 : rng() % 200000;
        script += std::to_string(at_us) + "us:" + hex32(uint32_t(1u << (rng() % 24))) + ":" +
                  (rng() % 500 == 0 ? "hold" : std::to_string(len_us) + "us") + ",";
    }
    script.pop_back();
    TempDir card;
    auto sim = simtest::make_sim("hostile_app", card.path, {"--keys", script});
    Keys &keys = sim->device<Keys>();
    ASSERT_EQ(keys.presses().size(), size_t(presses));
    std::vector<bool> seen(presses);
    for (uint64_t t = 0; t < 4300000000ull; t += 1 + rng() % 2000000) {
        uint32_t want = 0;
        for (size_t i = 0; i < keys.presses().size(); i++) {
            const Keys::Press &p = keys.presses()[i];
            if (t >= p.at_ns && t < p.until_ns) want |= p.mask, seen[i] = true;
        }
        ASSERT_EQ(keys.read(t), want) << "at " << t;
    }
    Summary out;
    keys.summarize(out);
    size_t n = size_t(std::count(seen.begin(), seen.end(), true));
    EXPECT_TRUE(contains(out.lines().at(0).second, std::to_string(n) + " seen")) << out.lines()[0].second;
}

} // namespace
