#include "sim/core/caches.h"

#include <algorithm>

namespace robosim {

Cache::Cache(uint32_t bytes) : sets_(std::max<uint32_t>(1, bytes / (kWays * kLine))), tags_(sets_ * kWays, 0) {}

bool Cache::touch(uint32_t address, bool allocate)
{
    const uint32_t line = address / kLine;
    uint32_t *set = &tags_[(line % sets_) * kWays];
    for (uint32_t w = 0; w < kWays; w++) {
        if (set[w] == line + 1) {
            std::rotate(set, set + w, set + w + 1); // most recent first
            return true;
        }
    }
    if (allocate) {
        std::rotate(set, set + kWays - 1, set + kWays); // the least recent goes
        set[0] = line + 1;
    }
    return false;
}

Caches::Caches(const CacheSettings &s)
    : s_(s), icache_(uint32_t(s.icache_bytes)), dcache_(uint32_t(s.dcache_bytes))
{
}

uint32_t Caches::fetch(uint32_t address, uint32_t size)
{
    uint32_t extra = 0;
    for (uint32_t line = address & ~31u; line < address + size; line += 32) {
        counts_.fetches++;
        if (!icache_.touch(line, true)) {
            counts_.fetch_misses++;
            extra += uint32_t(s_.miss_cycles);
        }
    }
    return extra;
}

uint32_t Caches::data(uint32_t address, bool write, uint64_t now, uint32_t ram_end)
{
    if (address >= ram_end) return device();
    counts_.data++;
    if (!write) {
        if (dcache_.touch(address, true)) return 0;
        counts_.data_misses++;
        return uint32_t(s_.miss_cycles);
    }
    // A store that hits stays in the cache; one that misses goes to the
    // write buffer, which waits only when all sixteen words are pending.
    if (dcache_.touch(address, false)) return 0;
    counts_.data_misses++;
    while (!buffer_.empty() && buffer_.front() <= now) buffer_.pop_front();
    uint64_t stall = 0;
    if (buffer_.size() >= 16) {
        stall = buffer_.front() - now;
        buffer_.pop_front();
    }
    const uint64_t start = std::max(now + stall, buffer_.empty() ? 0 : buffer_.back());
    buffer_.push_back(start + s_.write_cycles);
    counts_.stall_cycles += stall;
    return uint32_t(stall);
}

void Cache::save(StateWriter &w) const
{
    w.u64(tags_.size());
    for (uint32_t t : tags_) w.u32(t);
}

void Cache::load(StateReader &r)
{
    if (r.count(4) != tags_.size()) {
        r.fail();
        return;
    }
    for (uint32_t &t : tags_) t = r.u32();
}

void Caches::save(StateWriter &w) const
{
    icache_.save(w);
    dcache_.save(w);
    w.u64(buffer_.size());
    for (uint64_t t : buffer_) w.u64(t);
    for (uint64_t n : {counts_.fetch_misses, counts_.fetches, counts_.data_misses, counts_.data, counts_.device,
                       counts_.stall_cycles}) {
        w.u64(n);
    }
}

void Caches::load(StateReader &r)
{
    icache_.load(r);
    dcache_.load(r);
    buffer_.clear();
    for (uint64_t n = r.count(8); n > 0; n--) buffer_.push_back(r.u64());
    for (uint64_t *n : {&counts_.fetch_misses, &counts_.fetches, &counts_.data_misses, &counts_.data, &counts_.device,
                        &counts_.stall_cycles}) {
        *n = r.u64();
    }
}

} // namespace robosim
