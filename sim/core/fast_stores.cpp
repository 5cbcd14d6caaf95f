// Guest stores at the speed of loads on Unicorn 2.0.1 (why and what is
// replaced: fast_stores.h).
#include "sim/core/fast_stores.h"

#ifdef ROBOSIM_FAST_STORES

#include "sim/core/block_callbacks.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

// The library's own types, only ever handled by pointer. For an ARM guest
// an address is 32 bits wide; a translated block starts with its pc (32
// bits) and holds its length in bytes, 16 bits at offset 12.
struct CPUState;
struct TranslationBlock;
struct MemTxAttrs {
    uint32_t bits;
};
constexpr int kPageWrite = 2;
constexpr uint32_t kVersion = 0x020001ff; // 2.0.1, final
constexpr uint32_t kGranuleBits = 10;    // the smallest page of an ARM guest
constexpr uint32_t kLargestPage = 64 * 1024;

using SetPage = void (*)(CPUState *, uint32_t vaddr, uint64_t paddr, MemTxAttrs attrs, int prot, int mmu_idx,
                         uint32_t size);
using GenCode = TranslationBlock *(*)(CPUState *, uint32_t pc, uint32_t cs_base, uint32_t flags, int cflags);
using TlbInit = void (*)(CPUState *);
using SetDirty = void (*)(CPUState *, uint32_t vaddr);
using FlushPage = void (*)(CPUState *, uint32_t vaddr);
using Flush = void (*)(CPUState *);

struct Library {
    SetPage set_page = nullptr;
    GenCode gen_code = nullptr;
    TlbInit tlb_init = nullptr;
    SetDirty set_dirty = nullptr;
    FlushPage flush_page = nullptr;
    Flush flush = nullptr;
    bool active = false;

    Library()
    {
        set_page = reinterpret_cast<SetPage>(dlsym(RTLD_NEXT, "tlb_set_page_with_attrs_arm"));
        gen_code = reinterpret_cast<GenCode>(dlsym(RTLD_NEXT, "tb_gen_code_arm"));
        tlb_init = reinterpret_cast<TlbInit>(dlsym(RTLD_NEXT, "tlb_init_arm"));
        set_dirty = reinterpret_cast<SetDirty>(dlsym(RTLD_NEXT, "tlb_set_dirty_arm"));
        flush_page = reinterpret_cast<FlushPage>(dlsym(RTLD_NEXT, "tlb_flush_page_arm"));
        flush = reinterpret_cast<Flush>(dlsym(RTLD_NEXT, "tlb_flush_arm"));
        active = uc_version(nullptr, nullptr) == kVersion && set_page && gen_code && tlb_init && set_dirty && flush_page &&
                 flush;
    }
};

const Library &library()
{
    static const Library lib;
    return lib;
}

// Granules of each CPU's pages that have held translated code. A page once
// code stays code: stores into it are checked from then on, which is only slower.
// Never destroyed: an engine may still fill its TLB while the program exits.
std::mutex &code_mutex = *new std::mutex;
auto &code_granules = *new std::unordered_map<const CPUState *, std::unordered_set<uint32_t>>;

bool holds_code(const CPUState *cpu, uint32_t page, uint32_t size)
{
    std::lock_guard<std::mutex> lock(code_mutex);
    auto it = code_granules.find(cpu);
    if (it == code_granules.end()) return false;
    for (uint64_t g = page >> kGranuleBits; g < (uint64_t(page) + size) >> kGranuleBits; g++) {
        if (it->second.count(uint32_t(g))) return true;
    }
    return false;
}

// The record of the engine now running on this thread, if any.
thread_local robosim::StoreRecord *open_record = nullptr;

} // namespace

// The library calls these by name through its procedure linkage table, so
// the program's definitions take their place.
extern "C" {

void tlb_set_page_with_attrs_arm(CPUState *cpu, uint32_t vaddr, uint64_t paddr, MemTxAttrs attrs, int prot,
                                 int mmu_idx, uint32_t size)
{
    const Library &lib = library();
    lib.set_page(cpu, vaddr, paddr, attrs, prot, mmu_idx, size);
    if (open_record && (prot & kPageWrite) && size) open_record->entered(cpu, vaddr & ~uint64_t(size - 1), size);
    if (!lib.active || !(prot & kPageWrite) || size == 0 || size > kLargestPage || (size & (size - 1))) return;
    const uint32_t page = vaddr & ~(size - 1);
    // Clears only an entry that is plain RAM marked not dirty: registers,
    // read-only memory, watched and hooked pages keep their flags.
    if (!holds_code(cpu, page, size)) lib.set_dirty(cpu, page);
}

TranslationBlock *tb_gen_code_arm(CPUState *cpu, uint32_t pc, uint32_t cs_base, uint32_t flags, int cflags)
{
    const Library &lib = library();
    TranslationBlock *tb;
    {
        // The block hook's callback for this block is compiled in now.
        robosim::BlockCallbacks::Translating choosing(pc);
        tb = lib.gen_code(cpu, pc, cs_base, flags, cflags);
    }
    if (!lib.active || !tb) return tb;
    uint32_t start, length = 0;
    uint16_t size;
    std::memcpy(&start, tb, 4);
    std::memcpy(&size, reinterpret_cast<const char *>(tb) + 12, 2);
    length = size ? size : 1;
    std::unordered_set<uint32_t> fresh;
    {
        std::lock_guard<std::mutex> lock(code_mutex);
        auto &granules = code_granules[cpu];
        for (uint64_t g = start >> kGranuleBits; g <= (uint64_t(start) + length - 1) >> kGranuleBits; g++) {
            if (granules.insert(uint32_t(g)).second) fresh.insert(uint32_t(g));
        }
    }
    // The page may sit in the TLB marked clean; its next store must see the code.
    for (uint32_t g : fresh) lib.flush_page(cpu, g << kGranuleBits);
    return tb;
}

void tlb_init_arm(CPUState *cpu)
{
    const Library &lib = library();
    {
        // A new CPU may reuse a closed one's address.
        std::lock_guard<std::mutex> lock(code_mutex);
        code_granules.erase(cpu);
    }
    lib.tlb_init(cpu);
}

} // extern "C"

namespace robosim {

bool fast_stores_active()
{
    return library().active;
}

StoreRecord::StoreRecord(uint32_t end) : exact_(library().active), pages_(end / kPage, 1) {}

void StoreRecord::note(uint64_t address, uint64_t size)
{
    if (size == 0) return;
    for (uint64_t p = address / kPage; p <= (address + size - 1) / kPage && p < pages_.size(); p++) {
        if (!pages_[p]) list_.push_back(uint32_t(p));
        pages_[p] = 1;
    }
}

void StoreRecord::clear()
{
    if (!exact_) return;
    // An engine that never made an entry has none to flush.
    if (cpu_) library().flush(const_cast<CPUState *>(static_cast<const CPUState *>(cpu_)));
    std::fill(pages_.begin(), pages_.end(), 0);
    list_.clear();
}

StoreRecord::Open::Open(StoreRecord &r) : outer_(open_record)
{
    open_record = &r;
}

StoreRecord::Open::~Open()
{
    open_record = outer_;
}

} // namespace robosim

#else

namespace robosim {

bool fast_stores_active()
{
    return false;
}

StoreRecord::StoreRecord(uint32_t end) : exact_(false), pages_(end / kPage, 1) {}

void StoreRecord::note(uint64_t, uint64_t) {}

void StoreRecord::clear() {}

StoreRecord::Open::Open(StoreRecord &) : outer_(nullptr) {}

StoreRecord::Open::~Open() = default;

} // namespace robosim

#endif
