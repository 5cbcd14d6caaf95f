// Cycle-approximate timing of the ARM926EJ-S core in ARM state, from its
// instruction cycle table: each instruction's issue cycles, the load-use
// interlocks between neighbours inside a block, and the pipeline refill of
// a taken branch. Decoded once per translated block; the run adds a
// block's cost each time it starts. Condition-failed instructions are
// charged as if they ran (except a branch: its refill only when taken).
#pragma once

#include <cstddef>
#include <cstdint>

namespace robosim {

// How a block ends, for the shadow call stack and the refill.
enum class BlockExit : uint8_t {
    Fall,   // the block runs on into the next (or ends at a page or size limit)
    Call,   // BL, BLX: the next block is a routine's entry
    Branch, // B, BX, a write of the pc by a data operation, load or load multiple
};

struct InsnTiming {
    uint8_t cycles = 1;      // issue cycles, the branch not taken
    uint8_t taken = 0;       // more when it writes the pc (refill included)
    uint16_t reads = 0;      // registers read (bit n: rn), store data and accumulators included
    uint8_t late_reg = 0;    // a result that comes late (a load, a multiply)
    uint8_t use_next = 0;    // interlock when the next instruction reads late_reg
    uint8_t use_after = 0;   // when the one after a single-cycle next one does
    BlockExit exit = BlockExit::Fall;
};

// One ARM instruction, alone.
InsnTiming decode_timing(uint32_t insn);

// The interlock cycles `now` waits for the results of the two instructions
// before it (before2 may be null: none known).
unsigned interlock(const InsnTiming *before2, const InsnTiming &before1, const InsnTiming &now);

struct BlockTiming {
    uint32_t cycles = 0; // every instruction and interlock, the last one's branch not taken
    uint32_t taken = 0;  // more when the block leaves other than by falling through
    BlockExit exit = BlockExit::Fall;
};

// n instructions of ARM code as one block; `each` (when given, n entries)
// gets every instruction's share, its interlock included.
BlockTiming block_timing(const uint32_t *insns, size_t n, uint32_t *each = nullptr);

} // namespace robosim
