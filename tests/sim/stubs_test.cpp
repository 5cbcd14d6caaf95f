// All trap stubs of the real image, run by symbol with marker arguments:
// each raises its trap with its function number, passes the four argument
// words exactly, uses the one guard word, and returns with the stack
// pointer unchanged and the firmware's r0 as its result.
#include <map>
#include <set>

#include "Internals/ZOPI.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

struct Expected {
    unsigned trap, number;
    const char *name;
    int words;
};

// Straight from the table the stubs are built from.
const Expected kStubs[] = {
#define ZOPI_SERVICE(trap, number, name, result, params, words) {trap, number, #name, 0},
#include "Internals/ZOPI_services.h"
};

TEST(Stubs, EveryStubPassesItsCallThrough)
{
    ASSERT_EQ(std::size(kStubs), 88u);
    TempDir card;
    auto sim = simtest::make_sim("appimage", card.path);
    std::vector<ServiceCall> seen;
    uint32_t sp_at_trap = 0;
    uint32_t lr_at_trap = 0;
    uint32_t marker_result = 0;
    sim->services().intercept([&](ServiceCall &c) {
        seen.push_back(c);
        sp_at_trap = sim->machine().reg(UC_ARM_REG_SP);
        lr_at_trap = sim->memory().read32(c.block + 16); // the return address pushed after the block
        c.result = marker_result;
        return true;
    });
    const uint32_t sp = 0x007FFF00;
    std::set<std::pair<unsigned, unsigned>> numbers;
    for (size_t i = 0; i < std::size(kStubs); i++) {
        const Expected &e = kStubs[i];
        SCOPED_TRACE(e.name);
        std::vector<uint32_t> args = {0xA0000000u | uint32_t(i) << 8, 0xA1000000u | uint32_t(i) << 8,
                                      0xA2000000u | uint32_t(i) << 8, 0xA3000000u | uint32_t(i) << 8};
        marker_result = 0x5E000000u | uint32_t(i);
        seen.clear();
        CallOptions opts;
        opts.sp = sp;
        CallResult r = sim->call(e.name, args, opts);
        ASSERT_TRUE(r.returned()) << r.message;
        ASSERT_EQ(seen.size(), 1u);
        const ServiceCall &c = seen[0];
        EXPECT_EQ(c.trap, e.trap);
        EXPECT_EQ(c.number, e.number);
        EXPECT_EQ(c.guard, ZOPI_GUARD_WORD);
        EXPECT_EQ(c.block, sp_at_trap);           // r2 addresses the block on the stack
        EXPECT_EQ(c.block, sp - 20);               // four words and the return address
        EXPECT_EQ(lr_at_trap, kReturnAddress);
        EXPECT_EQ(c.r0, args[0]);                  // r0 still holds argument word 0
        for (int k = 0; k < 4; k++) EXPECT_EQ(c.w[size_t(k)], args[size_t(k)]) << "word " << k;
        EXPECT_EQ(r.r0, marker_result);            // the firmware's r0 is the result
        EXPECT_EQ(r.sp, sp);                       // the stack is as before
        EXPECT_EQ(r.instructions, 7u);             // seven instructions, counted exactly
        EXPECT_TRUE(numbers.insert({c.trap, c.number}).second) << "number shared within trap " << hex32(c.trap);
    }
    EXPECT_EQ(numbers.size(), 88u);
}

} // namespace
