#include "sim/core/block_table.h"

#include <cstring>

namespace robosim {

void BlockTable::cover(uint32_t lo, uint32_t hi)
{
    lo_ = lo;
    slots_.assign(hi > lo ? (hi - lo) / 4 : 0, Slot());
}

BlockInfo *BlockTable::find_elsewhere(uint32_t address, uint32_t size) const
{
    auto it = elsewhere_.find(address);
    if (it == elsewhere_.end() || blocks_[it->second - 1].size != size) return nullptr;
    return const_cast<BlockInfo *>(&blocks_[it->second - 1]);
}

BlockInfo &BlockTable::add(uint32_t address, uint32_t size, const uint8_t *code)
{
    BlockInfo b;
    b.address = address;
    b.size = size;
    if (code) {
        std::vector<uint32_t> words(size / 4);
        std::memcpy(words.data(), code, words.size() * 4);
        b.timing = block_timing(words.data(), words.size());
    } else {
        b.timing.cycles = size / 4; // code the machine cannot read: one cycle each
    }
    b.index = uint32_t(blocks_.size());
    blocks_.push_back(b);
    const uint32_t slot = uint32_t(blocks_.size());
    uint32_t i = (address - lo_) >> 2;
    if (i < slots_.size()) {
        slots_[i] = {&blocks_.back(), size};
    } else {
        elsewhere_[address] = slot;
    }
    return blocks_.back();
}

void BlockTable::forget(uint32_t lo, uint64_t hi)
{
    for (Slot &s : slots_) {
        if (s.block && s.block->address < hi && s.block->address + uint64_t(s.block->size) > lo) s = Slot();
    }
    for (auto it = elsewhere_.begin(); it != elsewhere_.end();) {
        const BlockInfo &b = blocks_[it->second - 1];
        if (b.address < hi && b.address + uint64_t(b.size) > lo) it = elsewhere_.erase(it);
        else ++it;
    }
}

} // namespace robosim
