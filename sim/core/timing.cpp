/*
 * Estimates the cycles of 32-bit ARM instructions, singly and over a straight run of them.
 * decode_timing() sorts a word by its top bits and hands it to a decoder for its group, which
 * records the registers read, the cycles spent, a result that arrives late and the extra cost of
 * leaving the block. block_timing() decodes the words in order and adds the waits that interlock()
 * finds between neighbours. Nothing is kept between calls, so the outcome depends on the arguments
 * alone.
 */
#include "sim/core/timing.h"

#include <bit>

namespace robosim {

namespace {

constexpr unsigned kPc = 15;

// Register sets are 16-bit masks with bit n for register n. The & 15 keeps the shift in range for
// callers that pass rd + 1.
uint16_t bit(unsigned reg) { return uint16_t(1u << (reg & 15)); }
unsigned field(uint32_t insn, unsigned lo) { return insn >> lo & 15; }

// The result of rd arrives late: the next instruction reading it waits.
void late(InsnTiming &t, unsigned rd, uint8_t next, uint8_t after = 0)
{
    // A record holds one late register. `next` is the wait of a reader directly after, `after`
    // that of a reader one instruction later.
    t.late_reg = uint8_t(rd);
    t.use_next = next;
    t.use_after = after;
}

// Writing the pc costs `total` cycles in all when it happens.
void writes_pc(InsnTiming &t, unsigned total)
{
    // Only the part beyond the cycles already counted is stored: a total of 4 with 2 cycles
    // counted gives 2. The test keeps a smaller total from wrapping round in the unsigned
    // subtraction.
    t.taken = uint8_t(total > t.cycles ? total - t.cycles : 0);
    t.exit = BlockExit::Branch;
}

InsnTiming data_operation(uint32_t insn)
{
    InsnTiming t;
    const unsigned op = insn >> 21 & 15, rd = field(insn, 12);
    const bool immediate = insn >> 25 & 1, register_shift = !immediate && (insn >> 4 & 1);
    if (op != 13 && op != 15) t.reads |= bit(field(insn, 16)); // MOV and MVN have no first operand
    if (!immediate) t.reads |= bit(insn & 15);
    if (register_shift) {
        t.reads |= bit(field(insn, 8));
        t.cycles = 2;
    }
    // TST, TEQ, CMP and CMN only set flags, so their rd field names no destination and can't make
    // them a branch.
    const bool compare = op >= 8 && op <= 11;
    if (rd == kPc && !compare) {
        const bool arithmetic = op == 2 || op == 3 || op == 4 || op == 5 || op == 6;
        writes_pc(t, register_shift || !arithmetic ? 4 : 3);
    }
    return t;
}

// LDR, STR, LDRB, STRB.
InsnTiming single_transfer(uint32_t insn)
{
    InsnTiming t;
    const bool load = insn >> 20 & 1, byte = insn >> 22 & 1, reg_offset = insn >> 25 & 1;
    const unsigned rd = field(insn, 12);
    t.reads = bit(field(insn, 16));
    if (reg_offset) {
        t.reads |= bit(insn & 15);
        // Bits 11-5 hold the shift amount and type. All zero means LSL #0, a plain register
        // offset, which costs nothing extra.
        if (insn & 0xFE0) t.cycles = 2; // a scaled register offset
    }
    if (!load) {
        t.reads |= bit(rd);
        return t;
    }
    // The total is built on t.cycles, so the extra cost of a load into the pc is 4 with or without
    // a scaled offset.
    if (rd == kPc) writes_pc(t, t.cycles + 4);
    else if (byte) late(t, rd, 2, 1);
    else late(t, rd, 1);
    return t;
}

// LDRH, STRH, LDRSB, LDRSH, LDRD, STRD.
InsnTiming extra_transfer(uint32_t insn)
{
    InsnTiming t;
    // Bit 20 marks only the halfword and signed byte loads. LDRD and STRD both have it clear and
    // are told apart by sh below.
    const bool load = insn >> 20 & 1, immediate = insn >> 22 & 1;
    const unsigned rd = field(insn, 12), sh = insn >> 5 & 3;
    t.reads = bit(field(insn, 16));
    if (!immediate) t.reads |= bit(insn & 15);
    if (load) {
        late(t, rd, 2, 1); // halfwords and signed bytes
    } else if (sh == 1) {
        t.reads |= bit(rd); // STRH
    } else if (sh == 2) {
        t.cycles = 2; // LDRD: the second word comes last
        late(t, rd + 1, 1);
    } else {
        t.cycles = 2; // STRD
        t.reads |= bit(rd) | bit(rd + 1);
    }
    return t;
}

InsnTiming block_transfer(uint32_t insn)
{
    InsnTiming t;
    const uint32_t list = insn & 0xFFFF;
    const unsigned n = unsigned(std::popcount(list));
    t.reads = bit(field(insn, 16));
    if (!(insn >> 20 & 1)) {
        t.reads |= uint16_t(list);
        t.cycles = uint8_t(n ? n : 1);
        return t;
    }
    // A load takes at least 2 cycles, even for a single register, where a store of one takes 1.
    t.cycles = uint8_t(n < 2 ? 2 : n);
    // The pc is left out because loading it ends the block. For r0 and r4 the mask is 0x11, with
    // 27 leading zeros, so the late register is 31 - 27 = 4. An empty mask would give 32 zeros and
    // wrap, hence the test.
    const uint32_t data = list & 0x7FFF;
    if (data) late(t, 31u - unsigned(std::countl_zero(data)), 1); // the highest comes last
    if (list >> kPc & 1) writes_pc(t, n + 4);
    return t;
}

InsnTiming multiply(uint32_t insn)
{
    InsnTiming t;
    const bool accumulate = insn >> 21 & 1, flags = insn >> 20 & 1;
    t.reads = bit(insn & 15) | bit(field(insn, 8));
    if (accumulate) t.reads |= bit(field(insn, 12));
    t.cycles = flags ? 4 : 2;
    // The form that sets flags spends its extra cycles in the instruction itself and leaves no
    // late result.
    if (!flags) late(t, field(insn, 16), 1);
    return t;
}

InsnTiming long_multiply(uint32_t insn)
{
    InsnTiming t;
    const bool accumulate = insn >> 21 & 1, flags = insn >> 20 & 1;
    t.reads = bit(insn & 15) | bit(field(insn, 8));
    if (accumulate) t.reads |= bit(field(insn, 12)) | bit(field(insn, 16));
    t.cycles = flags ? 5 : 3;
    // Only the high word, in bits 19-16, is marked late. The low word in bits 15-12 causes no
    // wait.
    if (!flags) late(t, field(insn, 16), 1);
    return t;
}

// SMLAxy, SMLAWy, SMULWy, SMLALxy, SMULxy.
InsnTiming halfword_multiply(uint32_t insn)
{
    InsnTiming t;
    const unsigned op = insn >> 21 & 3;
    t.reads = bit(insn & 15) | bit(field(insn, 8));
    if (op == 2) {
        t.cycles = 2;
        // SMLALxy adds to a 64-bit value, so both halves of its destination are inputs too.
        t.reads |= bit(field(insn, 12)) | bit(field(insn, 16));
    } else if (op == 0 || (op == 1 && !(insn >> 5 & 1))) {
        // Bit 5 parts SMLAWy, which reads an accumulator, from SMULWy, which has none.
        t.reads |= bit(field(insn, 12));
    }
    late(t, field(insn, 16), 1);
    return t;
}

InsnTiming branch(BlockExit exit, uint16_t reads = 0)
{
    InsnTiming t;
    t.reads = reads;
    t.taken = 2; // the refill
    t.exit = exit;
    return t;
}

// Bits 27-25 000 that are not data operations.
bool miscellaneous(uint32_t insn, InsnTiming &t)
{
    // The masks leave out the condition in bits 31-28. 0xE0000291, MUL r0, r1, r2, leaves 0x90
    // here and so is a multiply reading r1 and r2. A word that matches no pattern returns false,
    // and the caller takes it for a data operation.
    if ((insn & 0x0FC000F0) == 0x00000090) t = multiply(insn);
    else if ((insn & 0x0F8000F0) == 0x00800090) t = long_multiply(insn);
    else if ((insn & 0x0FB00FF0) == 0x01000090) { // SWP, SWPB
        t = InsnTiming();
        t.cycles = 2;
        t.reads = bit(field(insn, 16)) | bit(insn & 15);
        late(t, field(insn, 12), 1);
    } else if ((insn & 0x0FFFFFF0) == 0x012FFF10) t = branch(BlockExit::Branch, bit(insn & 15));
    else if ((insn & 0x0FFFFFF0) == 0x012FFF30) t = branch(BlockExit::Call, bit(insn & 15));
    else if ((insn & 0x0FFF0FF0) == 0x016F0F10) { // CLZ
        t = InsnTiming();
        t.reads = bit(insn & 15);
    } else if ((insn & 0x0F9000F0) == 0x01000050) { // QADD, QSUB, QDADD, QDSUB
        t = InsnTiming();
        t.reads = bit(insn & 15) | bit(field(insn, 16));
        late(t, field(insn, 12), 1);
    } else if ((insn & 0x0F900090) == 0x01000080) t = halfword_multiply(insn);
    else if ((insn & 0x0FBF0FFF) == 0x010F0000) { // MRS
        t = InsnTiming();
        t.cycles = 2;
    } else if ((insn & 0x0FB0FFF0) == 0x0120F000) { // MSR from a register
        t = InsnTiming();
        t.reads = bit(insn & 15);
        t.cycles = field(insn, 16) == 8 ? 1 : 3; // the flags alone, or a control field too
    } else if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60)) t = extra_transfer(insn);
    else return false;
    return true;
}

} // namespace

InsnTiming decode_timing(uint32_t insn)
{
    InsnTiming t;
    // Condition 0xF marks a separate instruction space and has to be sorted out before the switch.
    // 0xF5D1F000, a PLD, would otherwise pass for a byte load into the pc and end the block.
    if (insn >> 28 == 0xF) {
        if ((insn & 0x0E000000) == 0x0A000000) return branch(BlockExit::Call); // BLX to Thumb code
        return t;                                                              // PLD and the like
    }
    switch (insn >> 25 & 7) {
    case 0:
        if (miscellaneous(insn, t)) return t;
        return data_operation(insn);
    case 1:
        if ((insn & 0x0FB0F000) == 0x0320F000) { // MSR of an immediate
            t.cycles = field(insn, 16) == 8 ? 1 : 3;
            return t;
        }
        return data_operation(insn);
    case 2: return single_transfer(insn);
    // With bit 4 set the word is no load or store with a register offset, so it keeps the default
    // timing.
    case 3: return (insn & 0x10) ? t : single_transfer(insn);
    case 4: return block_transfer(insn);
    // Bit 24 is the link bit, which tells BL from B.
    case 5: return branch(insn >> 24 & 1 ? BlockExit::Call : BlockExit::Branch);
    case 7:
        if (insn >> 24 & 1) t.cycles = 3; // SVC: the trap into the firmware
        return t;
    default: return t; // coprocessor transfers
    }
}

// Returns the cycles `now` waits for results of the two instructions ahead of it; before2 is null
// when there is only one. The direct neighbour is checked first and its wait is returned alone,
// not added to the other.
unsigned interlock(const InsnTiming *before2, const InsnTiming &before1, const InsnTiming &now)
{
    if (before1.use_next && (now.reads & bit(before1.late_reg))) return before1.use_next;
    // A byte or halfword load is still one cycle late for the instruction
    // after a single-cycle one that did not wait for it.
    if (before2 && before2->use_after && before1.cycles == 1 && !(before1.reads & bit(before2->late_reg)) &&
        (now.reads & bit(before2->late_reg))) {
        return before2->use_after;
    }
    return 0;
}

// Sums a block's cycles and, if `each` is given, stores every instruction's share in it, so it
// needs room for n entries. The first instruction is charged no wait, as whatever ran before the
// block isn't known here.
BlockTiming block_timing(const uint32_t *insns, size_t n, uint32_t *each)
{
    BlockTiming b;
    InsnTiming before2, before1;
    for (size_t i = 0; i < n; i++) {
        InsnTiming t = decode_timing(insns[i]);
        uint32_t c = t.cycles + (i ? interlock(i > 1 ? &before2 : nullptr, before1, t) : 0);
        b.cycles += c;
        if (each) each[i] = c;
        before2 = before1;
        before1 = t;
    }
    if (n) {
        // Exit kind and extra cost come from the last instruction alone. The cost isn't part of
        // b.cycles, as it falls due only when the branch is taken.
        b.taken = before1.taken;
        b.exit = before1.exit;
    }
    return b;
}

} // namespace robosim
