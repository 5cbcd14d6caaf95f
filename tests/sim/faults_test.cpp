// Guest faults and runaway programs end the run with one line naming what
// happened, the pc and the nearest symbol, and a distinct exit status.
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

// One row of the table below: the number written to Fault_Select before the run, and what the run
// must then report. The symbol is compared exactly with the routine that covers the pc, while what
// need only occur somewhere in the message.
struct FaultCase {
    unsigned select;
    Outcome outcome;
    const char *symbol; // the routine the pc must lie in
    const char *what;   // part of the message
};

// The routine that covers pc, by the image's symbols.
std::string routine_at(Sim &sim, uint32_t pc)
{
    // An address that no symbol covers becomes "?", which matches no expected name, so the
    // comparison fails with readable text instead of following a null pointer.
    const Symbol *s = sim.machine().image().symbol_at(pc);
    return s ? s->name : "?";
}

TEST(Faults, WholeRunsEndWithPcAndSymbol)
{
    // Selections 6, 10 and 11 belong to other tests below: the first two end only through a
    // budget, and the last is checked for its caller. Row 7 expects the pc in the service routine
    // that was handed the bad buffer, not in a Fault_ routine.
    const FaultCase cases[] = {
        {1, Outcome::Unmapped, "Fault_NullWrite", "unmapped write of 4 bytes at 0x00000010"},
        {2, Outcome::Unmapped, "Fault_NullRead", "unmapped read of 4 bytes at 0x00000010"},
        {3, Outcome::Undefined, "Fault_Undefined", "undefined instruction 0xE7F000F0"},
        {4, Outcome::JumpOutside, "Fault_JumpOutside", "jump to 0x00600000, outside the image's code"},
        {5, Outcome::StackOverflow, "Fault_Recurse", "stack overflow"},
        {7, Outcome::BadPointer, "ZOPI_SendRfVideo", "ZOPI_SendRfVideo: the send buffer at 0x00000010"},
        {9, Outcome::UnknownTrap, "Fault_UnknownTrap", "trap 0x00000042 is no firmware service trap"},
    };
    for (const FaultCase &k : cases) {
        TempDir card;
        auto sim = simtest::make_sim("faults_app", card.path);
        // The selection goes into guest RAM after the image is loaded and before run() starts.
        // Each row has its own Sim and card, so nothing left by one fault can reach the next.
        sim->memory().write32(*sim->symbol("Fault_Select"), k.select);
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, k.outcome) << k.select << ": " << r.message;
        // The exit status is the enumerator's own number, so renumbering Outcome also changes the
        // statuses a run ends with.
        EXPECT_EQ(r.status(), int(k.outcome));
        EXPECT_EQ(routine_at(*sim, r.pc), k.symbol) << r.message;
        EXPECT_NE(r.message.find(k.what), std::string::npos) << r.message;
        // The pc in the text must agree with r.pc, not only lie in the right routine. The closing
        // parenthesis is left out of the search because an offset such as +0x4 may follow the
        // symbol.
        EXPECT_NE(r.message.find("pc " + hex32(r.pc) + " (" + k.symbol), std::string::npos) << r.message;
    }
}

TEST(Faults, JumpIsReportedAtTheBranch)
{
    TempDir card;
    auto sim = simtest::make_sim("faults_app", card.path);
    CallResult r = sim->call("Fault_JumpOutside");
    ASSERT_EQ(r.outcome, Outcome::JumpOutside) << r.message;
    size_t at = r.message.find("pc 0x");
    ASSERT_NE(at, std::string::npos);
    // Here at is the index of the p in "pc 0x", so at + 3 skips "pc " and the ten characters are
    // 0x and eight digits. Base 16 accepts the 0x prefix.
    uint32_t insn = sim->memory().read32(uint32_t(std::stoul(r.message.substr(at + 3, 10), nullptr, 16)));
    // bx/blx register, or a load or move into the pc.
    bool branch = (insn & 0x0FFFFFD0) == 0x012FFF10 || ((insn >> 12) & 15) == 15;
    // The first mask ignores the condition, the register and bit 5, so bx r3 (0xE12FFF13) and blx
    // r3 (0xE12FFF33) both reduce to 0x012FFF10. In the second test, bits 12 to 15 hold the
    // destination register, and 15 is the pc.
    EXPECT_TRUE(branch) << hex32(insn) << " in " << r.message;
}

TEST(Faults, DataFaultPcIsTheFaultingInstruction)
{
    TempDir card;
    auto sim = simtest::make_sim("faults_app", card.path);
    CallResult r = sim->call("Fault_NullWrite");
    ASSERT_EQ(r.outcome, Outcome::Unmapped) << r.message;
    // The emulator reports the block's start; the simulator names the store.
    size_t at = r.message.find("pc 0x");
    ASSERT_NE(at, std::string::npos);
    uint32_t pc = uint32_t(std::stoul(r.message.substr(at + 3, 10), nullptr, 16));
    uint32_t insn = sim->memory().read32(pc);
    // Bits 27 and 26 equal to 01 mark a single word or byte transfer, and bit 20 is clear for a
    // store. So str r0, [r1] (0xE5810000) gives 0x04000000, while ldr r0, [r1] (0xE5910000) gives
    // 0x04100000 and fails.
    EXPECT_EQ(insn & 0x0C100000, 0x04000000u) << "not a store: " << hex32(insn) << " in " << r.message;
}

// Blocks that touch no memory and branch only into code are counted
// without being kept as the run's last block. An instruction that can fault,
// in a block that would otherwise be one of those, must still be named.
TEST(Faults, EachKindOfAccessOrJumpIsNamedAfterBlocksThatCannotFault)
{
    // Only insn reaches the guest; text is its disassembly for failure messages, so the two must
    // be changed together.
    struct Probe {
        const char *text;
        uint32_t insn;
        Outcome outcome;
    };
    // The add is the control: it shows that the routine returns when the probed word is harmless.
    // The other rows take differently encoded loads, stores and writes to the pc, and they depend
    // on r1 holding an address that is neither mapped nor code.
    const Probe probes[] = {
        {"add r0, r0, #1", 0xe2800001, Outcome::Returned},
        {"ldr r0, [r1]", 0xe5910000, Outcome::Unmapped},
        {"str r0, [r1]", 0xe5810000, Outcome::Unmapped},
        {"ldrb r0, [r1, r2]", 0xe7d10002, Outcome::Unmapped},
        {"strh r0, [r1]", 0xe1c100b0, Outcome::Unmapped},
        {"ldrd r4, [r1]", 0xe1c140d0, Outcome::Unmapped},
        {"swp r0, r0, [r1]", 0xe1010090, Outcome::Unmapped},
        {"ldmia r1, {r4, r5}", 0xe8910030, Outcome::Unmapped},
        {"stmia r1, {r4, r5}", 0xe8810030, Outcome::Unmapped},
        {"mov pc, r1", 0xe1a0f001, Outcome::JumpOutside},
        {"add pc, r1, #0", 0xe281f000, Outcome::JumpOutside},
    };
    for (const Probe &p : probes) {
        TempDir card;
        // As runs go by default: the alignment check keeps every block.
        auto sim = simtest::make_sim("faults_app", card.path, {}, {.check_alignment = false});
        const uint32_t at = *sim->symbol("Fault_Probe");
        // The word is replaced before either call, so the block is translated with the probe in it
        // and no translation of the old instruction can run instead.
        sim->memory().write32(at, p.insn);
        sim->call("Fault_AfterLoop"); // translated once, so that the second run chains its blocks
        // The first result is dropped, though for most rows that call has already faulted. The
        // same Sim must therefore accept another call after a fault and report it again.
        CallResult r = sim->call("Fault_AfterLoop");
        EXPECT_EQ(r.outcome, p.outcome) << p.text << ": " << r.message;
        if (p.outcome != Outcome::Returned) {
            // The pc must be the probe itself, not merely an address in the same routine. The
            // harmless row is left out because it has no faulting instruction to name.
            EXPECT_EQ(r.pc, at) << p.text << ": " << r.message;
        }
    }
}

TEST(Faults, RunawayLoopsStopAtTheirBudget)
{
    {
        TempDir card;
        auto sim = simtest::make_sim("faults_app", card.path, {"--max-time", "5ms"});
        sim->memory().write32(*sim->symbol("Fault_Select"), 6);
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::TimeBudget) << r.message;
        EXPECT_EQ(routine_at(*sim, r.pc), "Fault_Spin") << r.message;
        // 5ms is 5,000,000 ns. The run may not stop early, and it may overshoot by less than 1,000
        // ns.
        EXPECT_GE(r.time_ns, 5000000u);
        EXPECT_LT(r.time_ns, 5001000u); // stopped within a block of the budget
    }
    {
        TempDir card;
        auto sim = simtest::make_sim("faults_app", card.path, {"--max-instructions", "200000"});
        sim->memory().write32(*sim->symbol("Fault_Select"), 6);
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::InstructionBudget) << r.message;
        EXPECT_EQ(routine_at(*sim, r.pc), "Fault_Spin");
        EXPECT_GE(r.instructions, 200000u);
        // At most nine instructions past the 200,000 are accepted, which leaves room for the rest
        // of a block.
        EXPECT_LT(r.instructions, 200010u);
    }
    {
        // Sleeping forever uses up virtual time too, and fast.
        TempDir card;
        auto sim = simtest::make_sim("faults_app", card.path, {"--max-time", "3600s"});
        sim->memory().write32(*sim->symbol("Fault_Select"), 10);
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::TimeBudget) << r.message;
        EXPECT_NE(r.message.find("asleep"), std::string::npos) << r.message;
        // This is an equality, unlike the spinning case: a sleeping guest runs no block that could
        // carry the clock past the limit. 3600 s is 3,600,000,000,000 ns, which needs more than 32
        // bits.
        EXPECT_EQ(r.time_ns, 3600000000000u);
    }
    {
        // A routine called by name that never returns.
        TempDir card;
        auto sim = simtest::make_sim("faults_app", card.path);
        CallOptions opts;
        // This budget belongs to the single call, and running out of it has an outcome of its own,
        // distinct from the InstructionBudget of a whole run.
        opts.budget = 5000;
        CallResult r = sim->call("Fault_Spin", {}, opts);
        EXPECT_EQ(r.outcome, Outcome::RoutineBudget);
        EXPECT_NE(r.message.find("Fault_Spin"), std::string::npos) << r.message;
    }
}

TEST(Faults, FaultLineNamesTheSourceLinesOfPcAndCaller)
{
    TempDir card;
    auto sim = simtest::make_sim("faults_app", card.path);
    sim->memory().write32(*sim->symbol("Fault_Select"), 1);
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Unmapped) << r.message;
    // The line numbers are looked up by the text of the statements, so faults_app.cpp can grow
    // without breaking this test, but rewording either statement needs the same change here.
    unsigned store = simtest::source_line("faults_app.cpp", "*Fault_Pointer = 0x1234;");
    unsigned call = simtest::source_line("faults_app.cpp", "case 1: Fault_NullWrite();");
    ASSERT_GT(store, 0u);
    ASSERT_GT(call, 0u);
    std::string pc_part = "(Fault_NullWrite+0x", caller = ", called from lr 0x";
    size_t at = r.message.find(pc_part), from = r.message.find(caller);
    ASSERT_NE(at, std::string::npos) << r.message;
    ASSERT_NE(from, std::string::npos) << r.message;
    EXPECT_NE(r.message.find("faults_app.cpp:" + std::to_string(store) + ")", at), std::string::npos) << r.message;
    // The store's line must stand before ", called from", which ties it to the pc and not to the
    // caller.
    EXPECT_LT(r.message.find("faults_app.cpp:" + std::to_string(store) + ")", at), from) << r.message;
    EXPECT_NE(r.message.find("(Run+0x", from), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("faults_app.cpp:" + std::to_string(call) + ")", from), std::string::npos) << r.message;

    // A fault inside the runtime names the application's call that led there.
    TempDir card3;
    auto inside = simtest::make_sim("faults_app", card3.path);
    inside->memory().write32(*inside->symbol("Fault_Select"), 11);
    r = inside->run();
    ASSERT_EQ(r.outcome, Outcome::Unmapped) << r.message;
    EXPECT_NE(r.message.find("unmapped read of 1 byte at 0x0000002A, pc " + hex32(r.pc) + " (format+0x"), std::string::npos)
        << r.message;
    const unsigned log = simtest::source_line("faults_app.cpp", "case 11: Log(");
    ASSERT_GT(log, 0u);
    EXPECT_NE(r.message.find("Internals/text.cpp:"), std::string::npos) << r.message;
    // The caller is introduced with "pc" here, where the direct fault above expects "lr".
    EXPECT_NE(r.message.find(", called from pc 0x"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("(Run+0x", r.message.find(", called from")), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("faults_app.cpp:" + std::to_string(log) + ")"), std::string::npos) << r.message;

    // Without debug information the line names the symbol only.
    TempDir card2;
    auto plain = simtest::make_sim("appimage_nodebug", card2.path);
    uint32_t run = *plain->symbol("Run");
    // The address is the first of Run, so no +0x offset follows the name. With no run started,
    // where_and_caller must add nothing.
    EXPECT_EQ(plain->where(run), "pc " + hex32(run) + " (Run)");
    EXPECT_EQ(plain->where_and_caller(run), plain->where(run));
}

TEST(Faults, WrongGuardWordIsRefusedAndReported)
{
    TempDir card;
    auto sim = simtest::make_sim("faults_app", card.path);
    CallResult r = sim->call("Fault_WrongGuard");
    ASSERT_TRUE(r.returned()) << r.message;
    // A refused guard word does not end the run: the routine returns and the guest sees
    // 0xFFFFFFFF, which is -1 as a signed value.
    EXPECT_EQ(r.r0, 0xFFFFFFFFu);
    EXPECT_EQ(sim->services().guard_failures(), 1u);
    ASSERT_EQ(sim->warnings().size(), 1u);
    EXPECT_NE(sim->warnings()[0].find("ZOPI_IRon was called with the guard word 0x12345678"), std::string::npos)
        << sim->warnings()[0];
    EXPECT_EQ(sim->services().counts().count("ZOPI_IRon"), 0u); // not served
}

TEST(Faults, NotAProgramImageIsRefused)
{
    TempDir dir;
    std::string image = simtest::read_file(simtest::arm_image("appimage"));
    // The patch that reaches furthest ends at byte 28 (offset 24 plus 4), so 64 bytes keep each
    // replacement inside the header.
    ASSERT_GT(image.size(), 64u);
    struct Case {
        size_t offset;
        // A plain literal ends at its first zero byte, so the rows at 16 and 18 change only the
        // low byte of a little-endian field whose high byte is zero already. The entry begins with
        // a zero and must state its length; its bytes 00 10 20 00 read as 0x00201000.
        std::string bytes;
        const char *why;
    } cases[] = {
        {0, "\x7f" "ELG", "not an ELF file"},
        {4, "\x02", "not a 32-bit ELF file"},
        {18, "\x03\x00", "not built for ARM"},
        {16, "\x01\x00", "not an executable"},
        {24, std::string("\x00\x10\x20\x00", 4), "its entry is 0x00201000, not 0x00200000"},
    };
    for (const Case &k : cases) {
        std::string bad = image;
        // The replacement has the length of what it replaces, so the rest of the image keeps its
        // place and the refusal can be put down to this one field.
        bad.replace(k.offset, k.bytes.size(), k.bytes);
        simtest::write_file(dir / "bad.elf", bad);
        const simtest::Refusal r = simtest::refusal((dir / "bad.elf").string(), dir / "card");
        EXPECT_EQ(r.kind, Outcome::ImageRefused) << k.why;
        EXPECT_NE(r.error.find(k.why), std::string::npos) << r.error;
    }
}

} // namespace
