// The block hook gives blocks that touch no memory and branch only into
// code a callback that only counts, chosen as each block is translated.
// Those blocks must stop at the same budgets as any other, watches added
// after they were translated must see them, and the library must keep the
// callback where the choice changes it (a library update that moves it
// fails here).
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <vector>

#include "sim/core/block_callbacks.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

constexpr uint32_t kMovR2Big = 0xe3a02801; // mov r2, #0x10000: a loop long enough to stop in

TEST(BlockHook, CountOnlyBlocksStopAtTheSameBudgetsAsEveryOther)
{
    // With the alignment check every block takes the full hook.
    for (uint64_t budget : {1u, 2u, 3u, 1000u, 1001u, 1002u, 50001u}) {
        CallResult r[2];
        for (bool check : {false, true}) {
            TempDir card;
            auto sim = simtest::make_sim("faults_app", card.path, {}, {.check_alignment = check});
            sim->memory().write32(*sim->symbol("Fault_AfterLoop"), kMovR2Big);
            CallOptions opts;
            opts.budget = budget;
            r[check] = sim->call("Fault_AfterLoop", {}, opts);
        }
        EXPECT_EQ(r[0].outcome, Outcome::RoutineBudget) << budget << ": " << r[0].message;
        EXPECT_EQ(r[0].outcome, r[1].outcome) << budget;
        EXPECT_EQ(r[0].instructions, r[1].instructions) << budget;
        EXPECT_EQ(r[0].pc, r[1].pc) << budget;
    }
}

TEST(BlockHook, WatchesSeeBlocksTranslatedBeforeThem)
{
    // The plain hook, and the hook of observed blocks.
    for (std::vector<std::string> options : {std::vector<std::string>{}, {"--timing", "estimate"}}) {
        TempDir card;
        auto sim = simtest::make_sim("faults_app", card.path, options, {.check_alignment = false});
        const uint32_t entry = *sim->symbol("Fault_AfterLoop");
        const uint32_t loop = entry + 4; // "1:", run again twice after the entry's pass
        ASSERT_TRUE(sim->call("Fault_AfterLoop").returned());
        // Between runs, then from inside a run: the entry's watch adds the loop's.
        int entries = 0, loops = 0;
        sim->machine().watch_block(entry, [&] {
            if (entries++ == 0) sim->machine().watch_block(loop, [&] { loops++; });
        });
        ASSERT_TRUE(sim->call("Fault_AfterLoop").returned());
        EXPECT_EQ(entries, 1) << options.size();
        EXPECT_EQ(loops, 2) << options.size();
    }
}

void count_a(uc_engine *, uint64_t, uint32_t, void *user)
{
    static_cast<int *>(user)[0]++;
}

void count_b(uc_engine *, uint64_t, uint32_t, void *user)
{
    static_cast<int *>(user)[1]++;
}

void *choose_b_at(void *pc, uint32_t at)
{
    return at == *static_cast<uint32_t *>(pc) ? reinterpret_cast<void *>(&count_b) : reinterpret_cast<void *>(&count_a);
}

TEST(BlockHook, TheLibraryCompilesTheChosenCallbackIntoEachBlock)
{
    if (!fast_stores_active()) GTEST_SKIP() << "no choice on this library: every block calls the hook's callback";
    uc_engine *uc = nullptr;
    ASSERT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc), UC_ERR_OK);
    ASSERT_EQ(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_926), UC_ERR_OK);
    ASSERT_EQ(uc_mem_map(uc, 0x10000, 0x1000, UC_PROT_ALL), UC_ERR_OK);
    // mov r2, #3; 1: subs r2, r2, #1; bne 1b; b 2f; 2: nop
    const uint32_t code[] = {0xe3a02003, 0xe2522001, 0x1afffffd, 0xeaffffff, 0xe1a00000};
    ASSERT_EQ(uc_mem_write(uc, 0x10000, code, sizeof code), UC_ERR_OK);
    int calls[2] = {};
    uc_hook hook = 0;
    ASSERT_EQ(uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(&count_a), calls, 1, 0), UC_ERR_OK);
    BlockCallbacks choice;
    uint32_t chosen = 0x10004; // the loop
    ASSERT_TRUE(choice.attach(hook, reinterpret_cast<void *>(&count_a), calls, &choose_b_at, &chosen))
        << "the library's hook record no longer holds the callback where this version kept it";
    {
        BlockCallbacks::Open open(choice);
        ASSERT_EQ(uc_emu_start(uc, 0x10000, 0x10010, 0, 0), UC_ERR_OK);
    }
    // The entry (its pass of the loop included), the branch, and the loop twice.
    EXPECT_EQ(calls[0], 2);
    EXPECT_EQ(calls[1], 2);
    choice.detach();
    uc_close(uc);
}

} // namespace
