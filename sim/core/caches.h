// Instruction and data caches for the timing model (--caches): what a miss,
// the write buffer and an uncached device register add to the cycles.
// The robot's cache sizes and memory timings are not known: the shape is
// the ARM926EJ-S's (4-way, 32-byte lines, allocation on read misses only, a
// 16-entry write buffer), the sizes are settings, RAM is taken as
// write-back, and the cycle figures are assumptions that are settings too.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "sim/core/state.h"

namespace robosim {

// One cache: sets of four lines, least recently used out first.
class Cache {
public:
    explicit Cache(uint32_t bytes);
    // True on a hit. A miss brings the line in only when `allocate`.
    bool touch(uint32_t address, bool allocate);
    void save(StateWriter &w) const;
    void load(StateReader &r);

private:
    static constexpr uint32_t kWays = 4, kLine = 32;
    uint32_t sets_;
    std::vector<uint32_t> tags_; // line address + 1 (0: empty), kWays a set, most recent first
};

struct CacheSettings {
    bool on = false;
    uint64_t icache_bytes = 16384, dcache_bytes = 16384;
    uint64_t miss_cycles = 12;  // a line fill from RAM
    uint64_t device_cycles = 4; // an access to a device register (uncached)
    uint64_t write_cycles = 2;  // the write buffer draining one word to RAM
};

class Caches {
public:
    explicit Caches(const CacheSettings &s);
    // The extra cycles of fetching a block of code.
    uint32_t fetch(uint32_t address, uint32_t size);
    // The extra cycles of a load or store at cycle `now`; device registers
    // (at or above `ram_end`) are neither cached nor buffered.
    uint32_t data(uint32_t address, bool write, uint64_t now, uint32_t ram_end);
    // The wait states of an access to a device register.
    uint32_t device()
    {
        counts_.device++;
        return uint32_t(s_.device_cycles);
    }

    struct Counts {
        uint64_t fetch_misses = 0, fetches = 0, data_misses = 0, data = 0, device = 0, stall_cycles = 0;
    };
    const Counts &counts() const { return counts_; }
    // Their contents too, for time travel: a run goes on from a moment as it did.
    void save(StateWriter &w) const;
    void load(StateReader &r);

private:
    CacheSettings s_;
    Cache icache_, dcache_;
    std::deque<uint64_t> buffer_; // when each word in the write buffer reaches RAM
    Counts counts_;
};

} // namespace robosim
