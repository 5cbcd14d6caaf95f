// What the machine knows of each translated block when blocks are observed
// (the timing model, the profiler, coverage): its cost, decoded once, and
// how often it ran and left by a branch. Found in a few instructions: a
// slot per code word of the image, a hash map for code elsewhere.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "sim/core/timing.h"

namespace robosim {

struct BlockInfo {
    uint32_t address = 0, size = 0; // bytes
    BlockTiming timing;
    uint64_t runs = 0;
    uint64_t taken = 0; // runs after which the next block was not the one that follows
    uint32_t index = 0; // in the order first seen
    bool followed = false; // an observer hears where it jumps to
};

class BlockTable {
public:
    // The code range that gets dense slots.
    void cover(uint32_t lo, uint32_t hi);
    // The block at address of size bytes (code read from `code`, size bytes).
    BlockInfo *find(uint32_t address, uint32_t size) const
    {
        uint32_t i = (address - lo_) >> 2;
        if (i < slots_.size()) return slots_[i].size == size ? slots_[i].block : nullptr;
        return find_elsewhere(address, size);
    }
    // The same, in the image's code only: nullptr elsewhere too.
    BlockInfo *find_in_image(uint32_t address, uint32_t size) const
    {
        uint32_t i = (address - lo_) >> 2;
        return i < slots_.size() && slots_[i].size == size ? slots_[i].block : nullptr;
    }
    BlockInfo &add(uint32_t address, uint32_t size, const uint8_t *code);
    // Code changed in [lo, hi): its blocks are decoded afresh (the old
    // entries keep their counts).
    void forget(uint32_t lo, uint64_t hi);
    // Every block seen, in the order first seen; add() moves none.
    const std::deque<BlockInfo> &blocks() const { return blocks_; }
    BlockInfo &at(size_t index) { return blocks_[index]; }
    static size_t index_of(const BlockInfo *b) { return b->index; }

private:
    BlockInfo *find_elsewhere(uint32_t address, uint32_t size) const;
    struct Slot {
        BlockInfo *block = nullptr;
        uint32_t size = 0; // 0 while empty
    };
    uint32_t lo_ = 0;
    std::vector<Slot> slots_; // by code word from lo_: one cache line holds both
    std::unordered_map<uint32_t, uint32_t> elsewhere_; // address -> index + 1
    std::deque<BlockInfo> blocks_;
};

} // namespace robosim
