// Guest stores on the fast path must keep every behaviour of the checking
// path: code written over runs as written, read-only pages fault, write
// hooks fire. Each case runs hand-assembled ARM code in a bare engine, so a
// library update that breaks the replacement fails here first.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sim/core/fast_stores.h"

namespace {

constexpr uint32_t kCode = 0x10000, kData = 0x100000;

// ARM encodings used below.
constexpr uint32_t kStrR1AtR4 = 0xe5841000;   // str r1, [r4]
constexpr uint32_t kStrR2AtR4p4 = 0xe5842004; // str r2, [r4, #4]
constexpr uint32_t kStrR3AtR4 = 0xe5843000;   // str r3, [r4]
constexpr uint32_t kBlxR4 = 0xe12fff34;       // blx r4
constexpr uint32_t kMovR5R0 = 0xe1a05000;     // mov r5, r0
constexpr uint32_t kMovR6R0 = 0xe1a06000;     // mov r6, r0
constexpr uint32_t kBxLr = 0xe12fff1e;        // bx lr
constexpr uint32_t kStoreLoop[] = {0xe4801004, 0xe2522001, 0x1afffffc}; // 1: str r1,[r0],#4; subs r2,#1; bne 1b

uint32_t mov_r0(uint8_t n) { return 0xe3a00000 | n; }

class Engine {
public:
    Engine()
    {
        EXPECT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), UC_ERR_OK);
        EXPECT_EQ(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926), UC_ERR_OK);
        EXPECT_EQ(uc_mem_map(uc_, kCode, 0x1000, UC_PROT_ALL), UC_ERR_OK);
        EXPECT_EQ(uc_mem_map(uc_, kData, 0x10000, UC_PROT_ALL), UC_ERR_OK);
    }
    ~Engine() { uc_close(uc_); }
    uc_engine *uc() { return uc_; }

    // Places the code at kCode and runs it to its end.
    uc_err run(const std::vector<uint32_t> &code)
    {
        EXPECT_EQ(uc_mem_write(uc_, kCode, code.data(), code.size() * 4), UC_ERR_OK);
        return uc_emu_start(uc_, kCode, kCode + 4 * code.size(), 0, 0);
    }
    uint32_t reg(int id)
    {
        uint32_t v = 0;
        uc_reg_read(uc_, id, &v);
        return v;
    }
    void set(int id, uint32_t v) { uc_reg_write(uc_, id, &v); }
    uint32_t word(uint32_t address)
    {
        uint32_t v = 0;
        uc_mem_read(uc_, address, &v, 4);
        return v;
    }
    // The store loop: n words of `value` from `at`.
    uc_err fill(uint32_t at, uint32_t value, uint32_t n)
    {
        set(UC_ARM_REG_R0, at);
        set(UC_ARM_REG_R1, value);
        set(UC_ARM_REG_R2, n);
        return run({std::begin(kStoreLoop), std::end(kStoreLoop)});
    }

private:
    uc_engine *uc_ = nullptr;
};

void count_write(uc_engine *, uc_mem_type, uint64_t, int, int64_t, void *user)
{
    ++*static_cast<int *>(user);
}

TEST(FastStores, TakenOnTheLibraryTheyWereMadeFor)
{
#ifdef ROBOSIM_FAST_STORES
    if (uc_version(nullptr, nullptr) == 0x020001ff) EXPECT_TRUE(robosim::fast_stores_active());
    else EXPECT_FALSE(robosim::fast_stores_active());
#else
    EXPECT_FALSE(robosim::fast_stores_active());
#endif
}

TEST(FastStores, CodeWrittenIntoDataRunsAsWrittenEachTime)
{
    // Write a routine into data (its page clean in the TLB), call it,
    // rewrite it, call it again: the second call must see the new code.
    Engine e;
    e.set(UC_ARM_REG_R1, mov_r0(5));
    e.set(UC_ARM_REG_R2, kBxLr);
    e.set(UC_ARM_REG_R3, mov_r0(7));
    e.set(UC_ARM_REG_R4, kData);
    ASSERT_EQ(e.run({kStrR1AtR4, kStrR2AtR4p4, kBlxR4, kMovR5R0, kStrR3AtR4, kBlxR4, kMovR6R0}), UC_ERR_OK);
    EXPECT_EQ(e.reg(UC_ARM_REG_R5), 5u);
    EXPECT_EQ(e.reg(UC_ARM_REG_R6), 7u);
}

TEST(FastStores, CodePatchedInItsOwnPageRunsAsPatched)
{
    // A routine beside its caller, called, patched by the caller, called again.
    Engine e;
    const uint32_t routine = kCode + 0x100;
    const uint32_t two[] = {mov_r0(1), kBxLr};
    ASSERT_EQ(uc_mem_write(e.uc(), routine, two, sizeof two), UC_ERR_OK);
    e.set(UC_ARM_REG_R1, mov_r0(2));
    e.set(UC_ARM_REG_R4, routine);
    ASSERT_EQ(e.run({kBlxR4, kMovR5R0, kStrR1AtR4, kBlxR4, kMovR6R0}), UC_ERR_OK);
    EXPECT_EQ(e.reg(UC_ARM_REG_R5), 1u);
    EXPECT_EQ(e.reg(UC_ARM_REG_R6), 2u);
}

TEST(FastStores, StoresLandAndReadOnlyPagesStillFault)
{
    Engine e;
    ASSERT_EQ(e.fill(kData, 0x1234, 0x4000), UC_ERR_OK); // the whole data mapping
    EXPECT_EQ(e.word(kData), 0x1234u);
    EXPECT_EQ(e.word(kData + 0xfffc), 0x1234u);
    // The pages went through the fast path; once read-only they refuse stores.
    ASSERT_EQ(uc_mem_protect(e.uc(), kData, 0x1000, UC_PROT_READ), UC_ERR_OK);
    EXPECT_EQ(e.fill(kData + 8, 0x5678, 1), UC_ERR_WRITE_PROT);
    EXPECT_EQ(e.word(kData + 8), 0x1234u);
    EXPECT_EQ(e.fill(kData + 0x1000, 0x5678, 1), UC_ERR_OK); // the next page stays writable
    EXPECT_EQ(e.word(kData + 0x1000), 0x5678u);
}

TEST(FastStores, WriteHooksSeeEveryStore)
{
    Engine e;
    ASSERT_EQ(e.fill(kData, 1, 64), UC_ERR_OK); // pages clean in the TLB first
    int writes = 0;
    uc_hook h = 0;
    ASSERT_EQ(uc_hook_add(e.uc(), &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(&count_write), &writes, 1, 0),
              UC_ERR_OK);
    // Code translated before the hook carries no call to it until dropped.
    ASSERT_EQ(uc_ctl_remove_cache(e.uc(), kCode, kCode + 0x1000), UC_ERR_OK);
    ASSERT_EQ(e.fill(kData, 2, 64), UC_ERR_OK);
    EXPECT_EQ(writes, 64);
    ASSERT_EQ(e.fill(kData + 0x4000, 3, 100), UC_ERR_OK);
    EXPECT_EQ(writes, 164);
}

TEST(FastStores, TheStoreRecordHoldsEveryPageStoredIntoSinceItWasCleared)
{
    constexpr size_t kFirst = kData / robosim::StoreRecord::kPage;
    Engine e;
    robosim::StoreRecord record(kData + 0x10000);
    {
        robosim::StoreRecord::Open open(record);
        ASSERT_EQ(e.fill(kData, 1, 0x4000), UC_ERR_OK); // every data page now in the TLB
    }
    if (!record.exact()) {
        for (size_t p = kFirst; p < kFirst + 16; p++) EXPECT_TRUE(record.written(p));
        GTEST_SKIP() << "this emulator keeps no record; every page counts as written";
    }
    for (size_t p = kFirst; p < kFirst + 16; p++) EXPECT_TRUE(record.written(p)) << p;
    record.clear();
    for (size_t p = kFirst; p < kFirst + 16; p++) EXPECT_FALSE(record.written(p)) << p;
    // A page whose entry predates the clear: the store must still be seen.
    {
        robosim::StoreRecord::Open open(record);
        ASSERT_EQ(e.fill(kData + 0x3000, 2, 1), UC_ERR_OK);
    }
    EXPECT_TRUE(record.written(kFirst + 3));
    EXPECT_FALSE(record.written(kFirst + 4));
    const auto &listed = record.listed();
    EXPECT_NE(std::find(listed.begin(), listed.end(), kFirst + 3), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), kFirst + 4), listed.end());
    // Outside an open record nothing is noted; host writes are noted by hand.
    ASSERT_EQ(e.fill(kData + 0x5000, 3, 1), UC_ERR_OK);
    EXPECT_FALSE(record.written(kFirst + 5));
    record.note(kData + 0x6ffe, 4);
    EXPECT_TRUE(record.written(kFirst + 6));
    EXPECT_TRUE(record.written(kFirst + 7));
    EXPECT_FALSE(record.written(kFirst + 8));
}

} // namespace
