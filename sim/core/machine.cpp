#include "sim/core/machine.h"

#include <sys/mman.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <bit>
#include <cstring>

#include "sim/core/fast_stores.h"

namespace robosim {

namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kBranchToSelf = 0xEAFFFFFE; // b .

uint32_t page_down(uint32_t a) { return a & ~(kPage - 1); }
uint64_t page_up(uint64_t a) { return (a + kPage - 1) & ~uint64_t(kPage - 1); }

int core_reg(unsigned n)
{
    static const int ids[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};
    return ids[n & 15];
}

// The ARM condition field against the flags of cpsr.
bool condition_passes(uint32_t cond, uint32_t cpsr)
{
    bool n = cpsr >> 31 & 1, z = cpsr >> 30 & 1, c = cpsr >> 29 & 1, v = cpsr >> 28 & 1;
    switch (cond) {
    case 0: return z;
    case 1: return !z;
    case 2: return c;
    case 3: return !c;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return c && !z;
    case 9: return !c || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    default: return true; // always (and the unconditional space)
    }
}

// Whether an instruction that touches no memory may change the flags
// (taken widely: a wrong yes costs only precision below).
bool may_set_flags(uint32_t insn)
{
    if ((insn >> 28) == 0xF) return false;
    if ((insn & 0x0C000000) == 0 && (insn >> 20 & 1)) return true; // data processing or multiply, S set
    if ((insn & 0x0DB0F000) == 0x0120F000) return true;           // MSR to the cpsr
    return (insn & 0x0F10F010) == 0x0E10F010;                     // MRC into the flags
}

uint8_t *host_pages(size_t size)
{
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("out of host memory for the guest's RAM");
    return static_cast<uint8_t *>(p);
}

} // namespace

// ---- Guest memory ------------------------------------------------------------

uint8_t *GuestMemory::find(uint32_t address, uint64_t size, bool for_write) const
{
    if (size == 0) size = 1;
    uint64_t end = uint64_t(address) + size;
    if (end > 0x100000000ull) return nullptr;
    // Read-only memory holds bytes to read; no device writes into it.
    auto usable = [for_write](const Machine::Region *r) {
        return r && (r->kind == Machine::Region::Ram || (!for_write && r->kind == Machine::Region::Rom));
    };
    const Machine::Region *r = machine_.region_at(address);
    if (!usable(r)) return nullptr;
    uint8_t *host = r->host + (address - r->base);
    uint64_t covered = uint64_t(r->base) + r->size;
    while (covered < end) {
        const Machine::Region *n = machine_.region_at(uint32_t(covered));
        if (!usable(n) || n->host != host + (n->base - address)) return nullptr;
        covered = uint64_t(n->base) + n->size;
    }
    return host;
}

const uint8_t *GuestMemory::span(uint32_t address, uint64_t size, const std::string &what) const
{
    const uint8_t *p = find(address, size);
    if (!p) {
        throw GuestFault(what + " at " + hex32(address) + " (" + std::to_string(size) + " bytes) is not guest RAM", address, size);
    }
    return p;
}

uint8_t *GuestMemory::writable_span(uint32_t address, uint64_t size, const std::string &what)
{
    uint8_t *p = find(address, size, true);
    if (!p) {
        (void)span(address, size, what); // not guest RAM at all
        throw GuestFault(what + " at " + hex32(address) + " (" + std::to_string(size) + " bytes) is read-only memory",
                         address, size);
    }
    machine_.drop_code(address, size);
    machine_.device_wrote(address, size);
    machine_.stores_.note(address, size);
    return p;
}

void GuestMemory::wrote(uint32_t address, uint64_t size)
{
    machine_.device_wrote(address, size);
}

bool GuestMemory::peek(uint32_t address, void *out, uint64_t size) const
{
    const uint8_t *p = find(address, size);
    if (p && size) std::memcpy(out, p, size);
    return p != nullptr;
}

bool GuestMemory::poke(uint32_t address, const void *in, uint64_t size)
{
    uint8_t *p = find(address, size, true); // read-only memory stays so for a debugger too
    if (!p) return false;
    if (size) std::memcpy(p, in, size);
    machine_.drop_code(address, size);
    machine_.stores_.note(address, size);
    return true;
}

void GuestMemory::read(uint32_t address, void *out, uint64_t size, const std::string &what) const
{
    if (size) std::memcpy(out, span(address, size, what), size);
}

void GuestMemory::write(uint32_t address, const void *in, uint64_t size, const std::string &what)
{
    if (size) std::memcpy(writable_span(address, size, what), in, size);
}

uint32_t GuestMemory::read32(uint32_t address, const std::string &what) const
{
    uint32_t v;
    read(address, &v, 4, what);
    return v;
}

void GuestMemory::write32(uint32_t address, uint32_t value, const std::string &what)
{
    write(address, &value, 4, what);
}

std::u16string GuestMemory::wide_string(uint32_t address, size_t max_units, bool &terminated, const std::string &what) const
{
    std::u16string s;
    terminated = false;
    for (size_t i = 0; i <= max_units; i++) {
        uint16_t c;
        read(address + uint32_t(2 * i), &c, 2, what);
        if (c == 0) {
            terminated = true;
            break;
        }
        if (i == max_units) break;
        s.push_back(char16_t(c));
    }
    return s;
}

std::string GuestMemory::string(uint32_t address, size_t max_units, bool &terminated, const std::string &what) const
{
    std::string s;
    terminated = false;
    for (size_t i = 0; i <= max_units; i++) {
        uint8_t c;
        read(address + uint32_t(i), &c, 1, what);
        if (c == 0) {
            terminated = true;
            break;
        }
        if (i == max_units) break;
        s.push_back(char(c));
    }
    return s;
}

// ---- The processor -------------------------------------------------------------

Machine::Machine() : memory_(*this)
{
    // Resolved before the first engine runs, and linked into every program
    // that has a machine.
    (void)fast_stores_active();
    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "uc_open");
    // Only possible right after uc_open; the default model is a Cortex-A15.
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926), "selecting the ARM926 model");
    add_block_hook();
    check(uc_hook_add(uc_, &intr_hook_, UC_HOOK_INTR, reinterpret_cast<void *>(&Machine::intr_hook), this, 1, 0),
          "adding the trap hook");
    check(uc_hook_add(uc_, &invalid_hook_, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(&Machine::invalid_hook), this, 1, 0),
          "adding the memory fault hook");
}

Machine::~Machine()
{
    if (uc_) uc_close(uc_);
    if (ram_) munmap(ram_, kRamEnd);
    for (auto [p, n] : owned_) munmap(p, n);
}

void Machine::check(uc_err err, const char *what) const
{
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("emulator: ") + what + ": " + uc_strerror(err));
}

void Machine::add_region(uint32_t base, uint32_t size, const std::string &name, Region::Kind kind, uint8_t *host)
{
    for (const Region &r : regions_) {
        if (base < uint64_t(r.base) + r.size && r.base < uint64_t(base) + size) {
            throw std::runtime_error("memory map: " + name + " at " + hex32(base) + " overlaps " + r.name);
        }
    }
    regions_.push_back({base, size, name, kind, host});
    std::sort(regions_.begin(), regions_.end(), [](const Region &a, const Region &b) { return a.base < b.base; });
}

const Machine::Region *Machine::region_at(uint32_t address) const
{
    for (const Region &r : regions_) {
        if (address >= r.base && uint64_t(address) < uint64_t(r.base) + r.size) return &r;
    }
    return nullptr;
}

std::string Machine::region_name(uint32_t address) const
{
    const Region *r = region_at(address);
    return r ? r->name : "";
}

void Machine::map_piece(uint32_t base, uint32_t end, uint32_t prot, const std::string &name)
{
    if (end <= base) return;
    uc_err err = uc_mem_map_ptr(uc_, base, end - base, prot, ram_ + base);
    if (err != UC_ERR_OK) {
        throw std::runtime_error("emulator: mapping " + name + " at " + hex32(base) + ": " + uc_strerror(err));
    }
}

std::string Machine::load(const Image &image, uint32_t stack_size)
{
    if (loaded_) return "an image is already loaded";
    if (stack_size < kMinStackSize || stack_size % kPage || stack_size > kMaxStackSize) {
        return "the stack size must be a multiple of 4 KiB between 16 KiB and 5 MiB";
    }
    stack_base_ = kRamEnd - stack_size;
    const uint32_t guard = stack_base_ - kGuardSize;
    if (image.end() > guard) {
        return image.path() + " is not a program image for the robot with a stack of " + std::to_string(stack_size) +
               " bytes: it ends at " + hex32(image.end()) + " and runs into the stack guard at " + hex32(guard);
    }
    image_ = image;
    ram_ = host_pages(kRamEnd);

    // Firmware memory: the return address, the arena, the per-frame stack.
    for (uint32_t a = kReturnAddress; a < kArenaBase; a += 4) std::memcpy(ram_ + a, &kBranchToSelf, 4);
    // Read-only and not code: routines stop on reaching it, and a jump into
    // it is a jump out of the image's code.
    map_piece(kReturnAddress, kArenaBase, UC_PROT_READ, "firmware return");
    add_region(kReturnAddress, kArenaBase - kReturnAddress, "firmware return address", Region::Rom, ram_ + kReturnAddress);
    map_piece(kArenaBase, kArenaEnd, UC_PROT_READ | UC_PROT_WRITE, "firmware arena");
    add_region(kArenaBase, kArenaEnd - kArenaBase, "firmware memory", Region::Ram, ram_ + kArenaBase);
    add_region(kArenaEnd, kInterruptStackBase - kArenaEnd, "per-frame routine stack guard", Region::Guard, nullptr);
    map_piece(kInterruptStackBase, kInterruptStackTop, UC_PROT_READ | UC_PROT_WRITE, "per-frame stack");
    add_region(kInterruptStackBase, kInterruptStackTop - kInterruptStackBase, "per-frame routine stack", Region::Ram,
               ram_ + kInterruptStackBase);

    // The image, then free RAM up to the main stack's guard. Only pages of
    // executable sections may be run.
    for (const Segment &s : image.segments()) std::memcpy(ram_ + s.address, s.bytes.data(), s.bytes.size());
    std::vector<std::pair<uint32_t, uint32_t>> code;
    for (auto [b, e] : image.code()) {
        if (e > b) code.emplace_back(page_down(b), uint32_t(std::min<uint64_t>(page_up(e), guard)));
    }
    std::sort(code.begin(), code.end());
    std::vector<std::pair<uint32_t, uint32_t>> merged;
    for (auto c : code) {
        if (!merged.empty() && c.first <= merged.back().second) merged.back().second = std::max(merged.back().second, c.second);
        else merged.push_back(c);
    }
    code_ = image.code();
    uint32_t at = kImageBase;
    for (auto [b, e] : merged) {
        b = std::max(b, kImageBase);
        map_piece(at, b, UC_PROT_READ | UC_PROT_WRITE, "image data");
        map_piece(b, e, UC_PROT_ALL, "image code");
        at = std::max(at, e);
    }
    map_piece(at, guard, UC_PROT_READ | UC_PROT_WRITE, "RAM");
    uint32_t image_end = uint32_t(std::min<uint64_t>(page_up(image.end()), guard));
    add_region(kImageBase, image_end - kImageBase, "image", Region::Ram, ram_ + kImageBase);
    if (guard > image_end) add_region(image_end, guard - image_end, "free RAM", Region::Ram, ram_ + image_end);
    add_region(guard, kGuardSize, "main stack guard", Region::Guard, nullptr);
    map_piece(stack_base_, kRamEnd, UC_PROT_READ | UC_PROT_WRITE, "main stack");
    add_region(stack_base_, kRamEnd - stack_base_, "main stack", Region::Ram, ram_ + stack_base_);

    set_reg(UC_ARM_REG_SP, kStackTop);
    set_reg(UC_ARM_REG_PC, image.entry());
    loaded_ = true;
    return "";
}

uint8_t *Machine::map_ram(uint32_t base, uint32_t size, const std::string &name)
{
    if (base % kPage || size % kPage || size == 0) throw std::logic_error("map_ram: " + name + " is not page aligned");
    if (base < kRamEnd) throw std::logic_error("map_ram: " + name + " lies in the main RAM");
    add_region(base, size, name, Region::Ram, nullptr);
    uint8_t *p = host_pages(size);
    owned_.emplace_back(p, size);
    regions_[size_t(region_at(base) - regions_.data())].host = p;
    check(uc_mem_map_ptr(uc_, base, size, UC_PROT_READ | UC_PROT_WRITE, p), "mapping device RAM");
    return p;
}

void Machine::map_mmio(uint32_t base, uint32_t size, const std::string &name, MmioRead read, MmioWrite write)
{
    if (base % kPage || size % kPage || size == 0) throw std::logic_error("map_mmio: " + name + " is not page aligned");
    add_region(base, size, name, Region::Mmio, nullptr);
    mmio_.push_back(std::make_unique<MmioHandlers>(MmioHandlers{std::move(read), std::move(write), this}));
    MmioHandlers *h = mmio_.back().get();
    check(uc_mmio_map(uc_, base, size, &Machine::mmio_read, h, &Machine::mmio_write, h), "mapping registers");
}

uint32_t Machine::allocate(uint32_t size, const std::string &name)
{
    uint32_t at = (arena_next_ + 7) & ~7u;
    if (uint64_t(at) + size > kArenaEnd) throw std::runtime_error("firmware memory is full (allocating " + name + ")");
    arena_next_ = at + size;
    std::memset(ram_ + at, 0, size);
    stores_.note(at, size);
    return at;
}

// Register callbacks run inside the emulator: nothing may be thrown
// through it, so a failing device model ends the run instead. The memory
// hooks never see these accesses, so the wait states are charged here.
uint64_t Machine::mmio_read(uc_engine *, uint64_t offset, unsigned size, void *user)
{
    auto *h = static_cast<MmioHandlers *>(user);
    h->machine->device_wait();
    try {
        return h->read ? h->read(uint32_t(offset), size) : 0;
    } catch (const std::exception &e) {
        h->machine->raise_fault({FaultKind::Internal, h->machine->last_block(), uint32_t(offset),
                                 std::string("simulator error in a register read: ") + e.what()});
        return 0;
    }
}

void Machine::mmio_write(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user)
{
    auto *h = static_cast<MmioHandlers *>(user);
    h->machine->device_wait();
    try {
        if (h->write) h->write(uint32_t(offset), size, uint32_t(value));
    } catch (const std::exception &e) {
        h->machine->raise_fault({FaultKind::Internal, h->machine->last_block(), uint32_t(offset),
                                 std::string("simulator error in a register write: ") + e.what()});
    }
}

uint32_t Machine::reg(int id) const
{
    uint32_t v = 0;
    check(uc_reg_read(uc_, id, &v), "reading a register");
    return v;
}

void Machine::regs(const int *ids, uint32_t *out, int n) const
{
    if (n > 16) throw std::logic_error("regs: at most 16 registers at once");
    void *ptrs[16];
    for (int i = 0; i < n; i++) {
        out[i] = 0;
        ptrs[i] = &out[i];
    }
    check(uc_reg_read_batch(uc_, const_cast<int *>(ids), ptrs, n), "reading registers");
}

void Machine::set_reg(int id, uint32_t value)
{
    check(uc_reg_write(uc_, id, &value), "writing a register");
}

void Machine::request_stop()
{
    stop_requested_ = true;
    stop_execution();
}

void Machine::raise_fault(Fault f)
{
    if (hook_fault_.kind == FaultKind::None) hook_fault_ = std::move(f);
    stop_execution();
}

// Called from hooks, where nothing may be thrown: should the emulator refuse
// to stop, the run ends with an internal fault.
void Machine::stop_execution()
{
    uc_err err = uc_emu_stop(uc_);
    if (err != UC_ERR_OK && hook_fault_.kind == FaultKind::None) {
        hook_fault_ = {FaultKind::Internal, last_block(), 0, std::string("the emulator did not stop: ") + uc_strerror(err)};
    }
}

bool Machine::is_code(uint32_t address) const
{
    for (auto [b, e] : code_) {
        if (address >= b && address < e) return true;
    }
    return false;
}

void Machine::drop_code(uint32_t address, uint64_t size)
{
    for (auto [b, e] : code_) {
        if (address < e && b < uint64_t(address) + size) {
            if (observing_) blocks_.forget(address, uint64_t(address) + size);
            // Should the range not be dropped, drop all: stale code must not run.
            if (uc_ctl_remove_cache(uc_, uint64_t(address), uint64_t(address) + size) != UC_ERR_OK) {
                check(uc_ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0)), "flushing translated code");
            }
            return;
        }
    }
}

void Machine::set_counting(bool on)
{
    if (on == counting()) return;
    if (on) {
        add_block_hook();
        if (start_hook_) check(uc_hook_del(uc_, start_hook_), "removing the block start hook");
        start_hook_ = 0;
    } else {
        callbacks_.detach();
        check(uc_hook_del(uc_, block_hook_), "removing the block hook");
        block_hook_ = 0;
        if (access_hook_) add_start_hook();
    }
    // Translated blocks carry their hook calls; translate them afresh.
    drop_all_code();
}

// Blocks observed (profiles, timing) take a hook of their own, with that
// work inline: through the plain hook each would pay a second call. Each
// block may call a cheaper callback of the same hook (choose_block_callback).
void Machine::add_block_hook()
{
    void *fn = observing_ ? reinterpret_cast<void *>(&Machine::observed_block_hook)
                          : reinterpret_cast<void *>(&Machine::block_hook);
    check(uc_hook_add(uc_, &block_hook_, UC_HOOK_BLOCK, fn, this, 1, 0), "adding the block hook");
    hooked_observing_ = observing_;
    callbacks_.attach(block_hook_, fn, this, &Machine::choose_block_callback, this);
}

// Between runs only: translated blocks carry the hook they were made with.
void Machine::match_block_hook()
{
    if (!block_hook_ || hooked_observing_ == observing_) return;
    callbacks_.detach();
    check(uc_hook_del(uc_, block_hook_), "removing the block hook");
    add_block_hook();
    drop_all_code();
}

void Machine::enable_profile()
{
    if (profile_hook_) return;
    check(uc_hook_add(uc_, &profile_hook_, UC_HOOK_BLOCK, reinterpret_cast<void *>(&Machine::profile_hook), this, 1, 0),
          "adding the profile hook");
}

// Before a block runs: its entry, and the cycle limit. True when it stopped.
inline bool Machine::observe_start(uint32_t address, uint32_t size)
{
    BlockInfo *b = blocks_.find(address, size);
    current_ = b ? b : new_block(address, size);
    if (cycles_ < cycle_limit_) return false;
    block_stopped_ = true;
    block_stop_pc_ = address;
    stop_execution();
    return true;
}

// The block runs: the refill the block before it cost by leaving through
// a branch, the observers that follow that block, then its own cycles.
inline void Machine::observe_run()
{
    BlockInfo &b = *current_;
    b.runs++;
    BlockInfo *before = previous_;
    // The counts go by value: read back from memory just after being
    // stored, the two would be loaded as one and wait for both stores.
    if (!before) {
        for (BlockObserver *o : observers_) o->on_block(b, nullptr, count() - b.size / 4, cycles_ - memory_cycles_);
    } else if (before->address + before->size != b.address) {
        before->taken++;
        cycles_ += before->timing.taken;
        if (before->followed) {
            for (BlockObserver *o : observers_) o->on_block(b, before, count() - b.size / 4, cycles_ - memory_cycles_);
        }
    }
    cycles_ += b.timing.cycles;
    if (caches_) {
        const uint32_t c = caches_->fetch(b.address, b.size);
        cycles_ += c;
        memory_cycles_ += c;
    }
    previous_ = current_;
}

// The block hooks run at the start of every block, so they do only what
// must be done per block: count down to hook_deadline_ (deadline_, or 0
// while blocks are observed through the plain hook), where deadline_ folds
// together the limit (the run's budgets and the next device event,
// set_limit), the next look at the stop requests of other threads (a
// signal's flag, interrupt()), and a block a debugger split (0 until it has
// run). All else waits in block_due() for the deadline. To add per-block
// work, put it in block_due() and lower deadline_ (arm_deadline) to where it
// must run; only work that truly cannot wait belongs beside the count here.
void Machine::block_hook(uc_engine *, uint64_t address, uint32_t size, void *user)
{
    // Kept small enough to need no saved registers: the library calls it
    // before every block. Everything else is in block_slow(). The count
    // goes down in one subtraction from memory whose sign is the test: a
    // load, a compare and a store instead cost the loop a tenth more.
    auto *m = static_cast<Machine *>(user);
    if ((m->left_ -= size / 4) >= 0 && !m->watched_[(address >> 2) & 4095]) [[likely]] {
        m->set_last_block(uint32_t(address), size);
        return;
    }
    m->block_slow(uint32_t(address), size);
}

// Where nothing has been watched, a block calls one of two callbacks that
// do less than block_hook(): each access to memory it saves is about a
// tenth of a short block's time.
// A block that may fault: its count, and it is kept as the last block.
void Machine::record_block(uc_engine *, uint64_t address, uint32_t size, void *user)
{
    auto *m = static_cast<Machine *>(user);
    if ((m->left_ -= size / 4) >= 0) [[likely]] {
        m->set_last_block(uint32_t(address), size);
        return;
    }
    m->block_slow(uint32_t(address), size);
}

// A block that can neither fault nor be stopped in (counts_only()): its count alone.
void Machine::count_block(uc_engine *, uint64_t address, uint32_t size, void *user)
{
    auto *m = static_cast<Machine *>(user);
    if ((m->left_ -= size / 4) >= 0) [[likely]] return;
    m->block_slow(uint32_t(address), size);
}

// As a block is translated. A debugger's hooks and the alignment check
// need every block's start kept.
void *Machine::choose_block_callback(void *machine, uint32_t pc)
{
    auto *m = static_cast<Machine *>(machine);
    if (m->hooked_observing_) {
        return m->ever_watched_.count(pc) ? reinterpret_cast<void *>(&observed_block_hook)
                                          : reinterpret_cast<void *>(&observed_block<false>);
    }
    if (m->ever_watched_.count(pc)) return reinterpret_cast<void *>(&block_hook);
    const bool plain = !m->access_hook_ && !m->all_code_hook_ && m->breakpoint_hooks_.empty();
    if (plain && m->counts_only(pc)) return reinterpret_cast<void *>(&count_block);
    return reinterpret_cast<void *>(&record_block);
}

namespace {

// An ARM instruction that touches no memory and writes no pc: data
// processing, multiplies and CLZ. Anything else may fault, trap or leave.
bool register_only(uint32_t insn)
{
    if (insn >> 28 == 0xF) return false;
    const uint32_t rd = (insn >> 12) & 15, rn = (insn >> 16) & 15;
    switch ((insn >> 25) & 7) {
    case 0:
        if ((insn & 0x90) == 0x90) {
            if ((insn & 0x0FC000F0) == 0x00000090) return rn != 15; // MUL, MLA
            if ((insn & 0x0F8000F0) == 0x00800090) return rn != 15 && rd != 15; // long multiplies
            return false; // halfword, doubleword and swap accesses
        }
        [[fallthrough]];
    case 1:
        if ((insn & 0x01900000) == 0x01000000) { // compare opcodes without S: status, branches, DSP
            return (insn & 0x0FFF0FF0) == 0x016F0F10 && rd != 15; // CLZ
        }
        return rd != 15 || (insn & 0x01800000) == 0x01000000; // compares write no register
    default:
        return false;
    }
}

} // namespace

// Whether the block the emulator translates at pc can only run, count and
// go on into code: instructions that touch no memory, up to a direct
// branch into code or the end of the page. The emulator's block there is
// that run or a shorter one (a block never passes a branch or a page's
// end, and no page is larger than 4 KiB), which then goes on into the rest.
bool Machine::counts_only(uint32_t pc) const
{
    constexpr uint32_t kThumb = 1u << 5, kPage = 4096;
    if ((pc & 3) || (reg(UC_ARM_REG_CPSR) & kThumb)) return false;
    for (uint32_t a = pc;; a += 4) {
        const uint8_t *p = is_code(a) ? memory_.find(a, 4) : nullptr;
        if (!p) return false;
        uint32_t insn;
        std::memcpy(&insn, p, 4);
        if ((insn >> 25 & 7) == 5 && insn >> 28 != 0xF) { // B, BL
            const uint32_t target = a + 8 + uint32_t(int32_t(insn << 8) >> 6);
            return is_code(target) && (insn >> 28 == 0xE || is_code(a + 4));
        }
        if (!register_only(insn)) return false;
        if ((a + 4) % kPage == 0) return is_code(a + 4);
    }
}

// The block hooks have taken the block's length off left_ already.
void Machine::block_slow(uint32_t address, uint32_t size)
{
    left_ += size / 4;
    if (count() >= deadline_ || (observing_ && cycles_ >= cycle_limit_)) {
        block_due(address, size);
        return;
    }
    left_ -= size / 4;
    set_last_block(address, size);
    if (observing_) {
        observe_start(address, size);
        observe_run();
    }
    if (watched_[(address >> 2) & 4095]) fire_watches(address);
}

// While blocks are observed: the common case (a block of the image seen
// before, after another, no caches) needs no saved registers; everything
// else takes block_slow(), the same work in full.
void Machine::observed_block_hook(uc_engine *uc, uint64_t address, uint32_t size, void *user)
{
    observed_block<true>(uc, address, size, user);
}

// As a block is translated, the ones where no watch was ever set get the
// variant that does not look.
template <bool kWatches>
void Machine::observed_block(uc_engine *, uint64_t address, uint32_t size, void *user)
{
    auto *m = static_cast<Machine *>(user);
    BlockInfo *b = m->blocks_.find_in_image(uint32_t(address), size);
    BlockInfo *before = m->previous_;
    if ((m->left_ -= size / 4) < 0 || m->cycles_ >= m->cycle_limit_ || !b || !before || m->caches_) [[unlikely]] {
        m->block_slow(uint32_t(address), size);
        return;
    }
    m->set_last_block(uint32_t(address), size);
    b->runs++;
    uint64_t cycles = m->cycles_;
    bool tell = false;
    if (before->address + before->size != b->address) {
        before->taken++;
        cycles += before->timing.taken;
        tell = before->followed;
    }
    m->cycles_ = cycles + b->timing.cycles;
    m->previous_ = b;
    // Last, so that it is a jump: neither the observers nor the watches
    // read the machine's counts.
    if (tell || (kWatches && m->watched_[(address >> 2) & 4095])) {
        m->after_block(*b, tell ? before : nullptr, m->count() - size / 4, cycles - m->memory_cycles_);
    }
}

// The observers, when before is given, then the watches of b.
void Machine::after_block(const BlockInfo &b, const BlockInfo *before, uint64_t instructions, uint64_t cycles)
{
    if (before) {
        for (BlockObserver *o : observers_) o->on_block(b, before, instructions, cycles);
    }
    if (watched_[(b.address >> 2) & 4095]) fire_watches(b.address);
}

void Machine::arm_deadline()
{
    const uint64_t c = count();
    deadline_ = split_pc_ || going_on_ ? 0 : std::min(limit_, poll_at_);
    // Never so far ahead that what is left overflows. Blocks observed
    // through the plain hook (observation began during the run) all take
    // its slow path.
    hook_deadline_ = observing_ && !hooked_observing_ ? 0 : std::min(deadline_, c + uint64_t(INT64_MAX));
    set_count(c);
}

void Machine::block_due(uint32_t address, uint32_t size)
{
    // A block stopped here does not run, so it is counted when it is
    // started again. The rest of a block that a debugger stop split is no
    // block of its own: without the debugger no limit would be checked there.
    bool rest_of_split = split_pc_ == address;
    if (!rest_of_split && (count() >= limit_ || (stop_flag_ && stop_flag_->load(std::memory_order_relaxed)))) {
        block_stopped_ = true;
        block_stop_pc_ = address;
        stop_execution();
        return;
    }
    // A block a debugger stop split (or stopped at its start) going on: it
    // was found, counted and followed when it started, and its limit
    // checked then.
    const bool goes_on = going_on_ && address == go_on_at_;
    if (observing_ && !goes_on && observe_start(address, size)) return;
    if (interrupt_.load(std::memory_order_relaxed)) {
        interrupt_.store(false);
        block_stopped_ = true;
        block_stop_pc_ = address;
        debug_stop_ = {DebugStop::Interrupt, address};
        debug_stopped_ = true;
        step_ = Step::Off;
        stop_execution();
        return;
    }
    split_pc_ = 0;
    // Only here does the next look move on: limits set often (at every
    // service) must not put it off.
    if (count() >= poll_at_) poll_at_ = count() + kPollInstructions;
    left_ -= size / 4;
    set_last_block(address, size);
    if (goes_on) {
        going_on_ = false;
        cycles_ += go_on_cycles_;
    }
    arm_deadline();
    if (observing_ && !goes_on) observe_run();
    if (!rest_of_split && watched_[(address >> 2) & 4095]) fire_watches(address);
}

void Machine::observe_blocks(bool cycles_are_time)
{
    cycles_are_time_ = cycles_are_time;
    estimating_ = true;
    follow_blocks();
}

void Machine::follow_blocks()
{
    if (observing_) return;
    observing_ = true;
    arm_deadline();
    uint32_t lo = UINT32_MAX, hi = 0;
    for (auto [b, e] : code_) {
        lo = std::min(lo, b);
        hi = std::max(hi, e);
    }
    if (lo < hi) blocks_.cover(lo, hi);
}

void Machine::enable_caches(const CacheSettings &s)
{
    if (caches_) return;
    caches_ = std::make_unique<Caches>(s);
    check(uc_hook_add(uc_, &cache_hook_, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                      reinterpret_cast<void *>(&Machine::cache_hook), this, 1, 0),
          "adding the cache hook");
}

void Machine::cache_hook(uc_engine *, uc_mem_type type, uint64_t address, int, int64_t, void *user)
{
    auto *m = static_cast<Machine *>(user);
    const uint32_t c = m->caches_->data(uint32_t(address), type == UC_MEM_WRITE, m->cycles_, kRamEnd);
    m->cycles_ += c;
    m->memory_cycles_ += c;
}

// A guest access to a device register, with --caches: a debugger's or
// the simulator's own reads cost the guest nothing.
void Machine::device_wait()
{
    if (!caches_ || !executing_) return;
    const uint32_t c = caches_->device();
    cycles_ += c;
    memory_cycles_ += c;
}

void Machine::add_observer(BlockObserver *o)
{
    observers_.push_back(o);
    for (size_t i = 0; i < blocks_.blocks().size(); i++) {
        BlockInfo &b = blocks_.at(i);
        b.followed = b.followed || o->follows(b);
    }
}

// The first time a block runs: its code decoded (kept out of the hook's path).
__attribute__((noinline)) BlockInfo *Machine::new_block(uint32_t address, uint32_t size)
{
    BlockInfo &b = blocks_.add(address, size, memory_.find(address, size));
    for (BlockObserver *o : observers_) b.followed = o->follows(b) || b.followed;
    return &b;
}

// Kept sorted by address (and by id at one address, the order they fire in):
// a routine the guest calls in a loop is found by a search, not a walk.
int Machine::watch_block(uint32_t address, std::function<void()> fn)
{
    address &= ~1u;
    auto at = std::upper_bound(block_watches_.begin(), block_watches_.end(), address, ByAddress{});
    block_watches_.insert(at, {next_watch_, address, std::make_shared<const std::function<void()>>(std::move(fn))});
    ++watched_[(address >> 2) & 4095];
    // A block translated there may call a callback that does not look.
    if (ever_watched_.insert(address).second && callbacks_.attached()) {
        check(uc_ctl_remove_cache(uc_, address, uint64_t(address) + 4), "dropping translated code");
    }
    return next_watch_++;
}

void Machine::unwatch_block(int id)
{
    auto it = std::find_if(block_watches_.begin(), block_watches_.end(), [id](const BlockWatch &w) { return w.id == id; });
    if (it == block_watches_.end()) return;
    --watched_[(it->address >> 2) & 4095];
    block_watches_.erase(it);
}

// The ones due are held by their shared functions, which a watch that removes
// itself, or adds another, leaves alive; one removed by a watch fired before
// it does not run.
void Machine::fire_watches(uint32_t address)
{
    auto [first, last] = std::equal_range(block_watches_.begin(), block_watches_.end(), address, ByAddress{});
    if (first == last) return;
    if (last - first == 1) {
        std::shared_ptr<const std::function<void()>> fn = first->fn;
        (*fn)();
        return;
    }
    std::vector<std::shared_ptr<const std::function<void()>>> due;
    for (auto it = first; it != last; ++it) due.push_back(it->fn);
    for (const auto &fn : due) {
        if (fn.use_count() > 1) (*fn)();
    }
}

void Machine::check_alignment(std::function<void(const Unaligned &)> first_at_pc)
{
    unaligned_ = std::move(first_at_pc);
    if (access_hook_) return;
    check(uc_hook_add(uc_, &access_hook_, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                      reinterpret_cast<void *>(&Machine::access_hook), this, 1, 0),
          "adding the alignment hook");
    if (!counting()) add_start_hook();
    // Blocks translated before carry no hook calls. (Flushing before the
    // first run is not only needless: the emulator then takes 1 GB.)
    if (executed_) check(uc_ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0)), "flushing translated code");
}

// Uncounted code still has its block starts noted, for the alignment check.
void Machine::add_start_hook()
{
    check(uc_hook_add(uc_, &start_hook_, UC_HOOK_BLOCK, reinterpret_cast<void *>(&Machine::start_hook), this, 1, 0),
          "adding the block start hook");
}

void Machine::start_hook(uc_engine *, uint64_t address, uint32_t size, void *user)
{
    auto *m = static_cast<Machine *>(user);
    m->uncounted_blocks_++;
    m->set_last_block(uint32_t(address), size);
}

// Every data access, checked on its address alone. Only the rare one that
// may be unaligned is matched to its instruction: the emulator reports the
// block's pc here, not the instruction's, and a hook on every instruction
// would triple the cost of all code.
void Machine::access_hook(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *user)
{
    auto *m = static_cast<Machine *>(user);
    const uint64_t run = m->count() + m->uncounted_blocks_;
    if (run != m->access_run_ || m->last_block() != m->access_block_) {
        m->access_run_ = run;
        m->access_block_ = m->last_block();
        m->access_index_ = 0;
        m->matched_.known = false;
    }
    const uint32_t index = m->access_index_++;
    bool unaligned = size > 1 && (address & uint64_t(size - 1)) != 0;
    // A doubleword load or store arrives as two words. Its first word at
    // 4 mod 8 is unaligned; the second word of an aligned pair follows the
    // first one.
    const bool maybe_pair = !unaligned && size == 4 && (address & 7) == 4 && m->last_word_ + 4 != address;
    if (size == 4) m->last_word_ = uint32_t(address);
    if (!unaligned && !maybe_pair) return;
    const bool write = type == UC_MEM_WRITE;
    const uint32_t pc = m->access_pc(uint32_t(address), size, write, index);
    if (maybe_pair) {
        // LDRD/STRD in ARM state: bits 27-25 000, bit 20 0, bits 7-4 1101 or 1111.
        uint32_t insn = 0;
        if (const uint8_t *p = m->memory_.find(pc, 4)) std::memcpy(&insn, p, 4);
        unaligned = (insn & 0x0E1000D0) == 0x000000D0 && (insn >> 28) != 0xF;
        if (!unaligned) return;
        size = 8;
    }
    m->unaligned_count_++;
    if (m->unaligned_pcs_.insert(pc).second && m->unaligned_) {
        m->unaligned_({pc, uint32_t(address), size, write});
    }
}

// The instruction of the running block that made the index-th access of
// the block, to address: the one whose operands, read from the registers
// as they stand (the emulator writes them back before every access),
// name that address, whose condition passes, and that can be the
// index-th access. A conditional access before it ran or not by the flags
// now, unless the flags may have changed since; then it may have either
// way. Counting starts after the last instruction matched in this run of
// the block, whose later words follow its first.
uint32_t Machine::access_pc(uint32_t address, int size, bool write, uint32_t index)
{
    Matched &m = matched_;
    if (m.known && index < m.end) {
        if (index == m.next && address == m.address) {
            m.next++;
            m.address += 4;
            return m.pc;
        }
        m.known = false;
    }
    const uint32_t cpsr = reg(UC_ARM_REG_CPSR);
    const uint64_t end = uint64_t(last_block()) + last_block_size();
    // Accesses before the instruction looked at: at least, at most, and of
    // the conditional ones since the flags last may have changed, those
    // that ran (counted in both) and those that did not (in neither).
    uint32_t low = m.known ? m.end : 0, high = low, ran = 0, skipped = 0;
    Matched first{false, last_block()};
    for (uint32_t pc = m.known ? m.pc + 4 : last_block(); pc < end; pc += 4) {
        const uint8_t *p = memory_.find(pc, 4);
        if (!p) break;
        uint32_t insn;
        std::memcpy(&insn, p, 4);
        Access a = access_of(insn, pc);
        if (!a.size) {
            if (may_set_flags(insn)) {
                low -= ran;
                high += skipped;
                ran = skipped = 0;
            }
            continue;
        }
        const bool passes = condition_passes(insn >> 28, cpsr);
        const bool swap = (insn & 0x0FB00FF0) == 0x01000090;
        const uint32_t unit = a.size >= 4 ? 4 : uint32_t(a.size);
        const uint32_t n = swap ? 2 : uint32_t(a.size) / unit;
        const uint64_t offset = uint64_t(address) - a.lo;
        const uint32_t k = swap ? uint32_t(write) : uint32_t(offset / unit);
        const bool fits = passes && uint32_t(size) == unit && (write ? a.writes : a.reads) && address >= a.lo &&
                          offset < a.size && offset % unit == 0;
        if (fits) {
            const Matched here{true, pc, index + 1, index + (n - k), address + 4};
            if (!first.known) first = here;
            if (index >= low + k && index <= high + k) {
                m = here;
                return pc;
            }
        }
        if ((insn >> 28) == 0xE) {
            low += n;
            high += n;
        } else if (passes) {
            low += n;
            high += n;
            ran += n;
        } else {
            skipped += n;
        }
    }
    // None can be the index-th (code the decoder does not know): the
    // first that fits, or the block.
    m = first;
    return first.pc;
}

void Machine::profile_hook(uc_engine *, uint64_t address, uint32_t size, void *user)
{
    auto *m = static_cast<Machine *>(user);
    if (!m->block_stopped_) m->profile_[uint32_t(address)] += size / 4;
}

void Machine::intr_hook(uc_engine *, uint32_t intno, void *user)
{
    auto *m = static_cast<Machine *>(user);
    uint32_t pc = m->reg(UC_ARM_REG_PC);
    if (intno == 2 && m->trap_) {
        m->trap_(pc);
        return;
    }
    static const char *names[] = {"reset", "undefined instruction", "software interrupt", "prefetch abort",
                                  "data abort", "interrupt", "fast interrupt", "breakpoint"};
    std::string what = intno < 8 ? names[intno] : "exception " + std::to_string(intno);
    m->raise_fault({FaultKind::Exception, intno == 7 ? pc : pc - 4, 0, "processor exception: " + what});
}

bool Machine::invalid_hook(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *user)
{
    auto *m = static_cast<Machine *>(user);
    m->invalid_.seen = true;
    m->invalid_.type = type;
    m->invalid_.address = uint32_t(address);
    m->invalid_.size = size;
    return false;
}

Stop Machine::execute(uint32_t begin, uint32_t until)
{
    if (hooks_dirty_) update_debug_hooks();
    // A device model wrote into a watched range, or a stop was asked for,
    // between two runs.
    for (DebugStop *p : {&pending_stop_, &watch_hit_}) {
        if (p->kind == DebugStop::None) continue;
        debug_stop_ = *p;
        debug_stop_.pc = begin & ~1u;
        set_reg(UC_ARM_REG_PC, begin);
        *p = DebugStop();
        after_debug_stop_ = true;
        step_ = Step::Off;
        return {StopKind::Debug, {}};
    }
    resumed_ = after_debug_stop_;
    resume_pc_ = begin & ~1u;
    after_debug_stop_ = false;
    debug_stopped_ = false;
    stop_requested_ = false;
    block_stopped_ = false;
    hook_fault_ = Fault();
    invalid_.seen = false;
    set_last_block(0, 0);
    previous_ = chain_kept_ && (begin & ~1u) == chain_pc_ ? chain_block_ : nullptr;
    if (going_on_ && (begin & ~1u) != go_on_at_) going_on_ = false; // not resumed where it stopped
    executing_ = true;
    executed_ = true;
    poll_at_ = std::min(poll_at_, count() + kPollInstructions); // the count may have been set back
    match_block_hook();
    arm_deadline();
    uc_err err;
    {
        StoreRecord::Open recording(stores_);
        BlockCallbacks::Open choosing(callbacks_);
        err = uc_emu_start(uc_, begin, until, 0, 0);
    }
    executing_ = false;
    // After a direct branch the emulator's pc can still name the branch
    // when a block hook stops the next block: resume at the block that did not run.
    if (block_stopped_) set_reg(UC_ARM_REG_PC, block_stop_pc_);
    uint32_t pc = reg(UC_ARM_REG_PC);
    chain_pc_ = pc;
    chain_block_ = previous_;
    chain_kept_ = true;
    if (hook_fault_.kind != FaultKind::None) return {StopKind::Fault, hook_fault_};
    if (err != UC_ERR_OK) return {StopKind::Fault, classify(err, pc)};
    if (debug_stopped_) {
        if (debug_stop_.pc == 0) debug_stop_.pc = pc;
        after_debug_stop_ = true;
        return {StopKind::Debug, {}};
    }
    if (stop_requested_) return {StopKind::Requested, {}};
    if (pc == until) return {StopKind::Until, {}};
    return {StopKind::Limit, {}};
}

// ---- Debugger stops -------------------------------------------------------------

bool Machine::add_breakpoint(uint32_t address)
{
    if (std::find(breakpoints_.begin(), breakpoints_.end(), address) != breakpoints_.end()) return true;
    if (breakpoints_.size() >= kMaxBreakpoints) return false;
    breakpoints_.push_back(address);
    hooks_dirty_ = true;
    return true;
}

void Machine::remove_breakpoint(uint32_t address)
{
    auto it = std::find(breakpoints_.begin(), breakpoints_.end(), address);
    if (it == breakpoints_.end()) return;
    breakpoints_.erase(it);
    hooks_dirty_ = true;
}

bool Machine::add_watchpoint(uint32_t address, uint32_t size, WatchKind kind)
{
    if (size == 0) size = 1;
    for (const Watch &w : watches_) {
        if (w.address == address && w.size == size && w.kind == kind) return true;
    }
    if (watches_.size() >= kMaxWatchpoints) return false;
    watches_.push_back({address, size, kind});
    hooks_dirty_ = true;
    return true;
}

void Machine::remove_watchpoint(uint32_t address, uint32_t size, WatchKind kind)
{
    if (size == 0) size = 1;
    for (auto it = watches_.begin(); it != watches_.end(); ++it) {
        if (it->address == address && it->size == size && it->kind == kind) {
            watches_.erase(it);
            hooks_dirty_ = true;
            return;
        }
    }
}

void Machine::clear_debug()
{
    watches_.clear();
    breakpoints_.clear();
    step_ = Step::Off;
    watch_hit_ = DebugStop();
    hooks_dirty_ = true;
}

void Machine::set_stepping(bool on)
{
    Step next = on ? Step::Armed : Step::Off;
    if ((next == Step::Off) != (step_ == Step::Off)) hooks_dirty_ = true;
    step_ = next;
}

void Machine::device_wrote(uint32_t address, uint64_t size)
{
    if (watch_hit_.kind != DebugStop::None) return;
    for (const Watch &w : watches_) {
        if (w.kind == WatchKind::Read) continue;
        if (address < uint64_t(w.address) + w.size && w.address < uint64_t(address) + size) {
            watch_hit_ = {DebugStop::Watch, 0, w.kind, std::max(address, w.address)};
            return;
        }
    }
}

void Machine::stop_for_debugger(DebugStop stop)
{
    if (!executing_) {
        pending_stop_ = stop;
        return;
    }
    stop.pc = 0; // filled in when the run has stopped
    debug_stop_ = stop;
    debug_stopped_ = true;
    step_ = Step::Off;
    stop_execution();
}

Machine::DebugResume Machine::set_aside_debug()
{
    DebugResume r{after_debug_stop_, split_pc_, int(step_), pending_stop_, going_on_, go_on_at_, go_on_cycles_};
    after_debug_stop_ = false;
    split_pc_ = 0;
    going_on_ = false;
    step_ = Step::Off;
    pending_stop_ = DebugStop();
    return r;
}

void Machine::restore_debug(const DebugResume &r)
{
    after_debug_stop_ = r.after_stop;
    split_pc_ = r.split_pc;
    going_on_ = r.going_on;
    go_on_at_ = r.go_on_at;
    go_on_cycles_ = r.go_on_cycles;
    arm_deadline();
    step_ = Step(r.step);
    if (pending_stop_.kind == DebugStop::None) pending_stop_ = r.pending;
}

// Hooks are changed only between runs, and translated code is dropped each
// time, because a block carries the hook calls it was translated with.
void Machine::update_debug_hooks()
{
    hooks_dirty_ = false;
    for (uc_hook h : breakpoint_hooks_) check(uc_hook_del(uc_, h), "removing a breakpoint");
    breakpoint_hooks_.clear();
    bool every_instruction = step_ != Step::Off || !watches_.empty();
    if (every_instruction && !all_code_hook_) {
        check(uc_hook_add(uc_, &all_code_hook_, UC_HOOK_CODE, reinterpret_cast<void *>(&Machine::code_hook), this, 1, 0),
              "adding the instruction hook");
    } else if (!every_instruction && all_code_hook_) {
        check(uc_hook_del(uc_, all_code_hook_), "removing the instruction hook");
        all_code_hook_ = 0;
    }
    if (!every_instruction) {
        for (uint32_t a : breakpoints_) {
            uc_hook h = 0;
            check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void *>(&Machine::code_hook), this, a, a),
                  "adding a breakpoint");
            breakpoint_hooks_.push_back(h);
        }
    }
    drop_all_code();
}

// Drops every translated block of guest code. Not by flushing the whole
// translation cache: in this emulator version a flush touches the whole
// code buffer (over a gigabyte of memory); dropping the code ranges does not.
void Machine::drop_all_code()
{
    for (auto [b, e] : code_) check(uc_ctl_remove_cache(uc_, uint64_t(b), uint64_t(e)), "dropping translated code");
    check(uc_ctl_remove_cache(uc_, uint64_t(kReturnAddress), uint64_t(kArenaBase)), "dropping translated code");
}

void Machine::code_hook(uc_engine *, uint64_t address, uint32_t, void *user)
{
    auto *m = static_cast<Machine *>(user);
    if (m->block_stopped_ || m->debug_stopped_) return;
    uint32_t pc = uint32_t(address);
    // The instruction a debugger resumes at runs: a breakpoint there was
    // the reason of the stop.
    if (m->resumed_) {
        m->resumed_ = false;
        if (pc == m->resume_pc_) {
            if (m->step_ == Step::Armed) m->step_ = Step::Due;
            return;
        }
    }
    if (m->watch_hit_.kind != DebugStop::None) { // a device model wrote into a watched range
        DebugStop s = m->watch_hit_;
        m->watch_hit_ = DebugStop();
        m->debug_stop_at(pc, s);
        return;
    }
    if (!m->watches_.empty()) {
        DebugStop s = m->watched_access(pc);
        if (s.kind != DebugStop::None) {
            m->debug_stop_at(pc, s);
            return;
        }
    }
    if (m->step_ == Step::Due) {
        m->debug_stop_at(pc, {DebugStop::Step});
        return;
    }
    if (std::find(m->breakpoints_.begin(), m->breakpoints_.end(), pc) != m->breakpoints_.end()) {
        m->debug_stop_at(pc, {DebugStop::Breakpoint});
        return;
    }
    if (m->step_ == Step::Armed) m->step_ = Step::Due;
}

// A watched load or store is stopped at before it runs (as on the
// processor, whose watchpoints fire before the access completes): its
// address is decoded against the registers, and a condition that fails
// touches nothing.
DebugStop Machine::watched_access(uint32_t pc) const
{
    const uint8_t *p = memory_.find(pc, 4);
    if (!p) return {};
    uint32_t insn;
    std::memcpy(&insn, p, 4);
    if (!condition_passes(insn >> 28, reg(UC_ARM_REG_CPSR))) return {};
    Access a = access_of(insn, pc);
    if (!a.size) return {};
    for (const Watch &w : watches_) {
        bool kind = w.kind == WatchKind::Access || (w.kind == WatchKind::Write ? a.writes : a.reads);
        if (kind && a.lo < uint64_t(w.address) + w.size && w.address < a.lo + a.size) {
            return {DebugStop::Watch, pc, w.kind, std::max(uint32_t(a.lo), w.address)};
        }
    }
    return {};
}

// Stops before the instruction at pc. The block hook counted the whole
// block when it started; what has not run is taken back, and the rest of
// the block runs on as part of it when the debugger resumes.
void Machine::debug_stop_at(uint32_t pc, DebugStop stop)
{
    stop.pc = pc;
    debug_stop_ = stop;
    debug_stopped_ = true;
    step_ = Step::Off; // any stop ends a step
    uint64_t end = uint64_t(last_block()) + last_block_size();
    if (pc >= last_block() && pc < end) {
        left_ += (end - pc) / 4;
        split_pc_ = pc == last_block() ? 0 : pc;
        if (observing_) take_back_cycles(pc, uint32_t(end));
        arm_deadline();
    }
    stop_execution();
}

// The cycles of [pc, end) as a block of their own: with what ran before pc
// they make the cycles of the whole block, whatever interlock lies across pc.
void Machine::take_back_cycles(uint32_t pc, uint32_t end)
{
    const uint8_t *code = memory_.find(pc, end - pc);
    uint32_t c = (end - pc) / 4;
    if (code) {
        std::vector<uint32_t> words(c);
        std::memcpy(words.data(), code, words.size() * 4);
        c = block_timing(words.data(), words.size()).cycles;
    }
    cycles_ -= c;
    going_on_ = true;
    go_on_at_ = pc;
    go_on_cycles_ = c;
}

Fault Machine::classify(uc_err err, uint32_t pc) const
{
    Fault f;
    f.pc = pc;
    uint32_t addr = invalid_.seen ? invalid_.address : pc;
    f.address = addr;
    auto bytes = [&] {
        const uint32_t n = invalid_.seen ? invalid_.size : 4;
        return std::to_string(n) + (n == 1 ? " byte" : " bytes");
    };
    switch (err) {
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT: {
        bool write = err == UC_ERR_WRITE_UNMAPPED || err == UC_ERR_WRITE_PROT;
        f.pc = refine_data_pc(last_block(), addr, write);
        const Region *r = region_at(addr);
        if (r && r->kind == Region::Guard) {
            f.kind = FaultKind::StackOverflow;
            f.what = std::string("stack overflow: ") + (write ? "write" : "read") + " at " + hex32(addr) + " in the " + r->name;
        } else if (err == UC_ERR_READ_PROT || err == UC_ERR_WRITE_PROT) {
            f.kind = FaultKind::Unmapped;
            f.what = std::string(write ? "write" : "read") + " of " + bytes() + " at " + hex32(addr) + ", which is read-only";
        } else {
            f.kind = FaultKind::Unmapped;
            f.what = std::string("unmapped ") + (write ? "write" : "read") + " of " + bytes() + " at " + hex32(addr);
        }
        break;
    }
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT: {
        f.kind = FaultKind::JumpOutside;
        // The pc is the target; the jump was the last instruction of the
        // last block that ran. When none ran, the run was entered there.
        f.pc = last_block_size() >= 4 ? last_block() + last_block_size() - 4 : addr;
        const Region *r = region_at(addr);
        f.what = "jump to " + hex32(addr) + ", outside the image's code" + (r ? " (into the " + r->name + ")" : "");
        break;
    }
    case UC_ERR_INSN_INVALID: {
        f.kind = FaultKind::Undefined;
        uint32_t insn = 0;
        if (const uint8_t *p = memory_.find(pc, 4)) std::memcpy(&insn, p, 4);
        f.what = "undefined instruction " + hex32(insn);
        break;
    }
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
    case UC_ERR_FETCH_UNALIGNED:
        f.kind = FaultKind::Unmapped;
        f.what = "unaligned access at " + hex32(addr);
        break;
    default:
        f.kind = FaultKind::Internal;
        f.what = std::string("emulator error: ") + uc_strerror(err);
    }
    return f;
}

// The memory a load or store touches, decoded against the registers as
// they stand; size 0 for an instruction that touches no data memory.
Machine::Access Machine::access_of(uint32_t insn, uint32_t pc) const
{
    Access a;
    if ((insn >> 28) == 0xF) return a;
    auto R = [&](unsigned n) { return n == 15 ? pc + 8 : reg(core_reg(n)); };
    bool P = insn >> 24 & 1, U = insn >> 23 & 1, L = insn >> 20 & 1;
    unsigned rn = insn >> 16 & 15;
    if ((insn & 0x0C000000) == 0x04000000 && !((insn >> 25 & 1) && (insn & 0x10))) {
        uint32_t off = insn & 0xFFF;
        if (insn >> 25 & 1) {
            uint32_t rm = R(insn & 15), sh = insn >> 7 & 31;
            switch (insn >> 5 & 3) {
            case 0: off = rm << sh; break;
            case 1: off = sh ? rm >> sh : 0; break;
            case 2: off = uint32_t(int32_t(rm) >> (sh ? sh : 31)); break;
            default: off = sh ? std::rotr(rm, int(sh)) : rm >> 1; break;
            }
        }
        uint32_t base = R(rn);
        a.lo = P ? (U ? base + off : base - off) : base;
        a.size = (insn >> 22 & 1) ? 1 : 4;
        (L ? a.reads : a.writes) = true;
    } else if ((insn & 0x0FB00FF0) == 0x01000090) { // swap
        a.lo = R(rn);
        a.size = (insn >> 22 & 1) ? 1 : 4;
        a.reads = a.writes = true;
    } else if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60)) {
        uint32_t off = (insn >> 22 & 1) ? ((insn >> 4 & 0xF0) | (insn & 0xF)) : R(insn & 15);
        uint32_t base = R(rn);
        a.lo = P ? (U ? base + off : base - off) : base;
        unsigned sh = insn >> 5 & 3;
        if (L) {
            a.size = sh == 2 ? 1 : 2;
            a.reads = true;
        } else {
            a.size = sh == 1 ? 2 : 8;
            (sh == 2 ? a.reads : a.writes) = true;
        }
    } else if ((insn & 0x0E000000) == 0x08000000) { // block transfer
        uint32_t n = std::popcount(insn & 0xFFFF), base = R(rn);
        a.lo = U ? (P ? base + 4 : base) : (P ? base - 4 * n : base - 4 * n + 4);
        a.size = 4 * n;
        (L ? a.reads : a.writes) = true;
    }
    a.lo &= 0xFFFFFFFFull;
    return a;
}

// The emulator reports a data fault at the start of the block. Find the
// load or store in that block that touches the faulting address.
uint32_t Machine::refine_data_pc(uint32_t block, uint32_t address, bool write) const
{
    if (!block) return reg(UC_ARM_REG_PC);
    for (uint32_t pc = block; pc < block + 64 * 4; pc += 4) {
        const uint8_t *p = memory_.find(pc, 4);
        if (!p) break;
        uint32_t insn;
        std::memcpy(&insn, p, 4);
        Access a = access_of(insn, pc);
        if (a.size && (write ? a.writes : a.reads) && address >= a.lo && address < a.lo + a.size) return pc;
        if ((insn & 0x0E000000) == 0x0A000000) break; // a branch ends the block
    }
    return block;
}

Machine::Context::Context(Machine &m) : m_(m)
{
    m_.check(uc_context_alloc(m_.uc_, &ctx_), "allocating a context");
    m_.check(uc_context_save(m_.uc_, ctx_), "saving the context");
}

Machine::Context::~Context()
{
    if (ctx_) uc_context_free(ctx_);
}

void Machine::Context::restore()
{
    m_.check(uc_context_restore(m_.uc_, ctx_), "restoring the context");
}

// ---- Snapshots ---------------------------------------------------------------

namespace {

// The whole register file of the one processor mode the robot's programs run in.
constexpr int kSavedRegs[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
                              UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
                              UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP,  UC_ARM_REG_LR,
                              UC_ARM_REG_PC,  UC_ARM_REG_CPSR, UC_ARM_REG_SPSR};

} // namespace

std::vector<std::pair<uint8_t *, size_t>> Machine::ram() const
{
    std::vector<std::pair<uint8_t *, size_t>> out;
    if (ram_) out.emplace_back(ram_, kRamEnd);
    for (auto [p, n] : owned_) out.emplace_back(p, n);
    return out;
}

void Machine::save(StateWriter &w) const
{
    for (int id : kSavedRegs) w.u32(reg(id));
    w.u64(count());
    w.u64(unaligned_count_);
    std::vector<uint32_t> pcs(unaligned_pcs_.begin(), unaligned_pcs_.end());
    std::sort(pcs.begin(), pcs.end());
    w.u64(pcs.size());
    for (uint32_t pc : pcs) w.u32(pc);
    std::vector<std::pair<uint32_t, uint64_t>> profile(profile_.begin(), profile_.end());
    std::sort(profile.begin(), profile.end());
    w.u64(profile.size());
    for (auto [a, n] : profile) {
        w.u32(a);
        w.u64(n);
    }
    w.u32(last_word_);
    w.u64(cycles_);
    // What the observed blocks counted (their decoded timing is a cache).
    w.u64(blocks_.blocks().size());
    for (const BlockInfo &b : blocks_.blocks()) {
        w.u32(b.address);
        w.u32(b.size);
        w.u64(b.runs);
        w.u64(b.taken);
    }
    w.flag(caches_ != nullptr);
    if (caches_) caches_->save(w);
}

void Machine::load(StateReader &r)
{
    uint32_t regs[std::size(kSavedRegs)];
    for (uint32_t &v : regs) v = r.u32();
    set_count(r.u64());
    unaligned_count_ = r.u64();
    unaligned_pcs_.clear();
    for (uint64_t n = r.count(4); n > 0; n--) unaligned_pcs_.insert(r.u32());
    profile_.clear();
    for (uint64_t n = r.count(12); n > 0; n--) {
        uint32_t a = r.u32();
        profile_[a] = r.u64();
    }
    last_word_ = r.u32();
    cycles_ = r.u64();
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint64_t, uint64_t>> counts;
    for (uint64_t n = r.count(24); n > 0; n--) {
        uint32_t address = r.u32(), size = r.u32();
        uint64_t runs = r.u64();
        counts[{address, size}] = {runs, r.u64()};
    }
    for (size_t i = 0; i < blocks_.blocks().size(); i++) {
        BlockInfo &b = blocks_.at(i);
        auto it = counts.find({b.address, b.size});
        b.runs = it == counts.end() ? 0 : it->second.first;
        b.taken = it == counts.end() ? 0 : it->second.second;
    }
    previous_ = nullptr;
    chain_kept_ = false;
    going_on_ = false;
    if (r.flag() != (caches_ != nullptr)) r.fail(); // saved with other settings
    else if (caches_) caches_->load(r);
    if (r.failed()) return;
    // CPSR first: writing it may switch the bank the others land in.
    set_reg(UC_ARM_REG_CPSR, regs[16]);
    for (size_t i = 0; i < std::size(kSavedRegs); i++) {
        if (kSavedRegs[i] != UC_ARM_REG_CPSR) set_reg(kSavedRegs[i], regs[i]);
    }
    limit_ = UINT64_MAX;
    cycle_limit_ = UINT64_MAX;
}

} // namespace robosim
