// The robot's processor and memory: the Unicorn CPU (ARM926, ARM state), the
// memory map, the program image placed in it, run slices, guest faults, and
// the one narrow interface through which device models touch guest memory.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Internals/layout/memory_map.h"
#include "sim/core/block_callbacks.h"
#include "sim/core/block_table.h"
#include "sim/core/caches.h"
#include "sim/core/fast_stores.h"
#include "sim/core/image.h"
#include "sim/core/state.h"

namespace robosim {

// The memory map. Below the image lies memory of the simulated firmware:
// the return address of routines the firmware calls, an arena for buffers
// the firmware owns (the camera frame), and the stack of the per-frame
// routine. Address 0 up to 0x100000 stays unmapped so that null pointers
// fault. RAM runs up to 0x800000; the main stack sits at its top with an
// unmapped guard region below it (Internals/layout/memory_map.h, which the
// image's linker script follows too).
constexpr uint32_t kFirmwareBase = 0x00100000;
constexpr uint32_t kReturnAddress = 0x00100000; // routines called by the firmware return here
constexpr uint32_t kArenaBase = 0x00101000;
constexpr uint32_t kArenaEnd = 0x001E0000;
constexpr uint32_t kInterruptStackBase = 0x001F0000; // guard region below it
constexpr uint32_t kInterruptStackTop = 0x00200000;
constexpr uint32_t kRamEnd = MBX_RAM_END;
constexpr uint32_t kStackTop = MBX_STACK_TOP; // where the firmware leaves the stack pointer
constexpr uint32_t kGuardSize = MBX_STACK_GUARD_SIZE;
constexpr uint32_t kDefaultStackSize = MBX_STACK_SIZE;
constexpr uint32_t kMinStackSize = 0x00004000, kMaxStackSize = 0x00500000;

// A guest address that a device model was handed and that does not lie in
// guest RAM. Thrown by GuestMemory; the service dispatcher turns it into a
// reported guest fault.
struct GuestFault : std::runtime_error {
    GuestFault(const std::string &what, uint32_t address, uint64_t size)
        : std::runtime_error(what), address(address), size(size) {}
    uint32_t address;
    uint64_t size;
};

class Machine;

// Hears where control goes while blocks are observed: the first block of
// each execute() (`before` is nullptr), and each block reached other than
// by falling through from a block it wanted to follow (follows()), with
// the instructions and cycles counted before it (the cycles without what
// caches and devices added).
class BlockObserver {
public:
    virtual ~BlockObserver() = default;
    // Asked once per block, when first seen: whether to hear where the
    // block jumps to. Most blocks need not be followed; that keeps the
    // observation cheap.
    virtual bool follows(const BlockInfo &b) = 0;
    virtual void on_block(const BlockInfo &now, const BlockInfo *before, uint64_t instructions, uint64_t cycles) = 0;
};

// Bounds-checked access to guest RAM (not to memory-mapped registers).
class GuestMemory {
public:
    explicit GuestMemory(Machine &m) : machine_(m) {}
    // Host pointer to [address, address + size) if all of it is guest RAM
    // (and writable, for a write).
    uint8_t *find(uint32_t address, uint64_t size, bool for_write = false) const;
    bool valid(uint32_t address, uint64_t size) const { return size == 0 || find(address, size) != nullptr; }

    // The same, or a GuestFault naming `what`. A writable span drops any
    // translated code of the range, so code written by a device runs as written.
    const uint8_t *span(uint32_t address, uint64_t size, const std::string &what) const;
    uint8_t *writable_span(uint32_t address, uint64_t size, const std::string &what);

    // A debugger's reads and writes: RAM only, so no register's device model
    // is ever called, and no watchpoint sees them. false where any byte is not
    // RAM (and for a write, where any byte is read-only).
    bool peek(uint32_t address, void *out, uint64_t size) const;
    bool poke(uint32_t address, const void *in, uint64_t size);

    void read(uint32_t address, void *out, uint64_t size, const std::string &what = "guest memory") const;
    void write(uint32_t address, const void *in, uint64_t size, const std::string &what = "guest memory");
    uint32_t read32(uint32_t address, const std::string &what = "guest memory") const;
    void write32(uint32_t address, uint32_t value, const std::string &what = "guest memory");

    // A device model writing guest memory through span pointers of its own
    // tells the machine, so that watchpoints see the write.
    void wrote(uint32_t address, uint64_t size);

    // A zero-terminated string of at most max_units characters (terminator
    // not counted). `terminated` tells whether the terminator was found.
    std::u16string wide_string(uint32_t address, size_t max_units, bool &terminated, const std::string &what) const;
    std::string string(uint32_t address, size_t max_units, bool &terminated, const std::string &what) const;

private:
    Machine &machine_;
};

enum class FaultKind {
    None,
    Unmapped,         // read or write of an address with nothing mapped
    Undefined,        // undefined instruction
    JumpOutside,      // fetch from an address that is not the image's code
    StackOverflow,    // access to a stack's guard region
    Exception,        // another processor exception (breakpoint, abort)
    Internal,         // the emulator failed for a reason of its own
};

struct Fault {
    FaultKind kind = FaultKind::None;
    uint32_t pc = 0;       // the faulting instruction (best known)
    uint32_t address = 0;  // the data or target address
    std::string what;      // one line, without pc and symbol
};

enum class StopKind { Until, Limit, Requested, Fault, Debug };

struct Stop {
    StopKind kind;
    Fault fault; // for StopKind::Fault
};

// Instruction-level stops for a debugger.
enum class WatchKind { Write, Read, Access };

struct DebugStop {
    enum Kind { None, Breakpoint, Step, Watch, Interrupt } kind = None;
    uint32_t pc = 0;            // the next instruction to run
    WatchKind watch = WatchKind::Write;
    uint32_t address = 0;       // the watched address that was touched
};

using MmioRead = std::function<uint32_t(uint32_t offset, unsigned size)>;
using MmioWrite = std::function<void(uint32_t offset, unsigned size, uint32_t value)>;

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // Lays out the memory map and places the image: loadable bytes copied,
    // zeroed area cleared, executable sections the only guest code. Returns
    // "" or an error.
    std::string load(const Image &image, uint32_t stack_size = kDefaultStackSize);
    bool loaded() const { return loaded_; }
    const Image &image() const { return image_; }

    GuestMemory &memory() { return memory_; }
    const GuestMemory &memory() const { return memory_; }

    // More memory for device models. RAM mapped from a buffer the machine
    // owns (returned); registers served by callbacks; buffers in the
    // firmware arena. Base and size are multiples of 4 KiB for the first two.
    uint8_t *map_ram(uint32_t base, uint32_t size, const std::string &name);
    void map_mmio(uint32_t base, uint32_t size, const std::string &name, MmioRead read, MmioWrite write);
    uint32_t allocate(uint32_t size, const std::string &name); // 8-byte aligned, zeroed
    std::string region_name(uint32_t address) const;             // "" when unmapped

    uint32_t reg(int id) const;
    void set_reg(int id, uint32_t value);
    void regs(const int *ids, uint32_t *out, int n) const; // several at once, n <= 16

    // Exact count of guest instructions executed so far (a block hook adds
    // each block's length as it starts).
    uint64_t instructions() const { return count(); }
    // Execution stops at the first block that starts at or past this count.
    void set_limit(uint64_t absolute)
    {
        limit_ = absolute;
        arm_deadline();
    }
    uint64_t limit() const { return limit_; }

    // ---- Observed blocks: the timing model, the profiler, coverage ------------
    // Off by default (then a block costs one flag test more). Once on, each
    // block is decoded when first seen and its estimated cycles added as it
    // runs; with cycles_are_time the cycle limit ends a run as the
    // instruction limit does.
    void observe_blocks(bool cycles_are_time);
    bool observing() const { return observing_; }
    // Cycles are estimated from the run's start on (observe_blocks()).
    bool estimating() const { return estimating_; }
    // Blocks observed from now on for the observers alone (a profile a
    // front end asked for during the run): the cycles then count from
    // here, so the run shows no estimate.
    void follow_blocks();
    bool cycles_are_time() const { return cycles_are_time_; }
    void add_observer(BlockObserver *o);
    // The next execute() starts the pipeline afresh: the block it starts
    // with is not charged the refill of the block before. Called when the
    // run did more than stop and go on between two slices (its events ran),
    // so that a slice that ends only for a front end changes no cycle.
    void break_chain() { chain_kept_ = false; }
    uint64_t cycles() const { return cycles_; }
    // The part of cycles() the caches and devices added since this machine
    // was made (not kept in saved moments).
    uint64_t memory_cycles() const { return memory_cycles_; }
    void set_cycle_limit(uint64_t absolute) { cycle_limit_ = absolute; }
    uint64_t cycle_limit() const { return cycle_limit_; }
    // What virtual time counts: cycles, or instructions.
    uint64_t ticks() const { return cycles_are_time_ ? cycles_ : count(); }
    const BlockTable &blocks() const { return blocks_; }
    // Caches and the write buffer in the cycle estimate (blocks must be
    // observed): a hook on every load and store, so only on request.
    void enable_caches(const CacheSettings &s);
    const Caches *caches() const { return caches_.get(); }

    // Calls fn as a block starts at `address`: a routine's entry, or the
    // return address of a call. Blocks that start where no watch was ever
    // set do not look; the block there is translated again to look. A
    // watch may remove itself (or others) when it fires.
    int watch_block(uint32_t address, std::function<void()> fn);
    void unwatch_block(int id);

    // Ends the current execute() after the current instruction (from a hook).
    void request_stop();
    // How often, in instructions, a run looks at what other threads ask
    // (about a millisecond of the host's time).
    static constexpr uint64_t kPollInstructions = uint64_t(1) << 20;
    // Execution also stops while *flag is non-zero (a signal's number, set
    // by another thread): at the next block that starts after at most
    // kPollInstructions more; the stop reads as the limit.
    void stop_on(const std::atomic<int> *flag) { stop_flag_ = flag; }
    bool stop_requested() const { return stop_requested_; } // by the last execute()

    // Runs from `begin` until the pc reaches `until`, the limit is reached,
    // a stop is requested or the guest faults.
    Stop execute(uint32_t begin, uint32_t until);

    // A whole-register snapshot, to run a routine between two slices of the
    // main program as an interrupt would.
    class Context {
    public:
        explicit Context(Machine &m);
        ~Context();
        void restore();
        Context(const Context &) = delete;
        Context &operator=(const Context &) = delete;

    private:
        Machine &m_;
        uc_context *ctx_ = nullptr;
    };

    // Called for every trap (svc arrives as interrupt 2) with the pc after it.
    void on_trap(std::function<void(uint32_t pc)> handler) { trap_ = std::move(handler); }
    // Reports a fault from a hook and stops execution.
    void raise_fault(Fault f);

    // The counting block hook is what advances virtual time and enforces
    // budgets; it can be taken out for raw-speed measurements of routines
    // that are known to return.
    void set_counting(bool on);
    bool counting() const { return block_hook_ != 0; }

    // Per-block instruction profile, installed only on request (--count).
    void enable_profile();
    bool profiling() const { return profile_hook_ != 0; }

    // Unaligned accesses (a word not on 4 bytes, a halfword not on 2, a
    // doubleword load or store not on 8): the robot's ARM926 rotates or
    // aligns them where the emulator does not. Once enabled, the handler
    // hears of the first such access at each pc; counted at every one.
    struct Unaligned {
        uint32_t pc, address;
        int size;
        bool write;
    };
    void check_alignment(std::function<void(const Unaligned &)> first_at_pc);
    uint64_t unaligned_accesses() const { return unaligned_count_; }
    size_t unaligned_pcs() const { return unaligned_pcs_.size(); }
    const std::unordered_map<uint32_t, uint64_t> &profile() const { return profile_; }

    bool is_code(uint32_t address) const;
    std::string describe(uint32_t address) const { return image_.describe(address); }

    // ---- Debugger stops ---------------------------------------------------------
    // execute() ends with StopKind::Debug before the instruction at a
    // breakpoint, after one instruction when stepping, before a load or
    // store that touches a watched range (before the next instruction when
    // a device model wrote into it), or at a block within kPollInstructions
    // once interrupt() was called from any thread. The instruction count stays exact: a stop inside a
    // block takes back the part of the block that has not run, and the run
    // goes on as if the block had not been split. Hooks change only between
    // execute() calls; the per-instruction hook is there only while stepping
    // or watching.
    // false past the most there may be: each costs every block (or, for a
    // watchpoint, every load and store) a look.
    static constexpr size_t kMaxBreakpoints = 256, kMaxWatchpoints = 32;
    bool add_breakpoint(uint32_t address);
    void remove_breakpoint(uint32_t address);
    bool add_watchpoint(uint32_t address, uint32_t size, WatchKind kind);
    void remove_watchpoint(uint32_t address, uint32_t size, WatchKind kind);
    void clear_debug(); // every breakpoint, watchpoint and step
    // Stop after the next instruction that runs (at any level of routine).
    void set_stepping(bool on);
    void interrupt() { interrupt_.store(true); }
    const DebugStop &debug_stop() const { return debug_stop_; }
    // Ends the current execute() with this stop (from a hook: pc is where
    // execution resumes), or the next one before it runs anything.
    void stop_for_debugger(DebugStop stop);
    // A routine run between two slices (as an interrupt) neither steps nor
    // takes the main program's resume state; set aside, then restored.
    struct DebugResume {
        bool after_stop;
        uint32_t split_pc;
        int step;
        DebugStop pending; // an interrupt or a stop asked for waits for the main program
        bool going_on;     // the cycles of a block a stop split, to charge when it goes on
        uint32_t go_on_at, go_on_cycles;
    };
    DebugResume set_aside_debug();
    void restore_debug(const DebugResume &r);
    // A device model wrote guest memory (GuestMemory calls this).
    void device_wrote(uint32_t address, uint64_t size);

    // ---- Snapshots, between execute() calls ------------------------------------
    // The registers and the counts; guest RAM is copied by the caller, as
    // the host bytes of ram() (the main RAM, then device RAM in mapping order).
    void save(StateWriter &w) const;
    void load(StateReader &r);
    std::vector<std::pair<uint8_t *, size_t>> ram() const;
    // RAM at [address, address + size) was put back: its translated code goes.
    void ram_replaced(uint32_t address, uint64_t size) { drop_code(address, size); }
    // Whether page `page` (4 KiB, counted from address 0) of the main RAM
    // may have been written, by the guest or a device model, since
    // forget_writes(). Where the emulator keeps no record, every page may.
    bool ram_page_written(size_t page) const { return stores_.written(page); }
    // Whether the emulator keeps that record; then written_pages() lists
    // the pages that may have been written, in no order.
    bool writes_recorded() const { return stores_.exact(); }
    const std::vector<uint32_t> &written_pages() const { return stores_.listed(); }
    void forget_writes() { stores_.clear(); }

private:
    friend class GuestMemory;
    struct Region {
        uint32_t base, size;
        std::string name;
        enum Kind { Ram, Rom, Mmio, Guard } kind;
        uint8_t *host;
    };
    struct MmioHandlers {
        MmioRead read;
        MmioWrite write;
        Machine *machine;
    };
    struct Watch {
        uint32_t address, size;
        WatchKind kind;
    };
    struct Access {
        uint64_t lo = 0, size = 0;
        bool reads = false, writes = false;
    };
    Access access_of(uint32_t insn, uint32_t pc) const;
    DebugStop watched_access(uint32_t pc) const;
    enum class Step { Off, Armed, Due };
    static void block_hook(uc_engine *uc, uint64_t address, uint32_t size, void *user);
    static void record_block(uc_engine *uc, uint64_t address, uint32_t size, void *user);
    static void count_block(uc_engine *uc, uint64_t address, uint32_t size, void *user);
    static void *choose_block_callback(void *machine, uint32_t pc);
    bool counts_only(uint32_t pc) const;
    [[gnu::noinline]] void block_slow(uint32_t address, uint32_t size);
    static void observed_block_hook(uc_engine *uc, uint64_t address, uint32_t size, void *user);
    template <bool kWatches>
    static void observed_block(uc_engine *uc, uint64_t address, uint32_t size, void *user);
    [[gnu::noinline]] void after_block(const BlockInfo &b, const BlockInfo *before, uint64_t instructions,
                                       uint64_t cycles);
    void add_block_hook();
    void match_block_hook();
    bool hooked_observing_ = false; // which of the two block hooks is installed
    void block_due(uint32_t address, uint32_t size);
    void arm_deadline();
    static void code_hook(uc_engine *uc, uint64_t address, uint32_t size, void *user);
    void debug_stop_at(uint32_t pc, DebugStop stop);
    void update_debug_hooks();
    static void profile_hook(uc_engine *uc, uint64_t address, uint32_t size, void *user);
    static void start_hook(uc_engine *uc, uint64_t address, uint32_t size, void *user);
    void add_start_hook();
    static void access_hook(uc_engine *uc, uc_mem_type type, uint64_t address, int size, int64_t value, void *user);
    static void intr_hook(uc_engine *uc, uint32_t intno, void *user);
    uint32_t access_pc(uint32_t address, int size, bool write, uint32_t index);
    static bool invalid_hook(uc_engine *uc, uc_mem_type type, uint64_t address, int size, int64_t value, void *user);
    static uint64_t mmio_read(uc_engine *uc, uint64_t offset, unsigned size, void *user);
    static void mmio_write(uc_engine *uc, uint64_t offset, unsigned size, uint64_t value, void *user);

    void check(uc_err err, const char *what) const;
    void stop_execution();
    void add_region(uint32_t base, uint32_t size, const std::string &name, Region::Kind kind, uint8_t *host);
    void map_piece(uint32_t base, uint32_t end, uint32_t prot, const std::string &name);
    const Region *region_at(uint32_t address) const;
    Fault classify(uc_err err, uint32_t pc) const;
    uint32_t refine_data_pc(uint32_t block, uint32_t address, bool write) const;
    void drop_code(uint32_t address, uint64_t size);
    void drop_all_code();

    uc_engine *uc_ = nullptr;
    Image image_;
    bool loaded_ = false;
    uint32_t stack_base_ = 0;
    uint8_t *ram_ = nullptr; // host bytes of guest addresses 0 .. kRamEnd
    std::vector<std::pair<uint8_t *, size_t>> owned_; // pages of map_ram
    std::vector<std::unique_ptr<MmioHandlers>> mmio_;
    std::vector<Region> regions_; // sorted by base
    std::vector<std::pair<uint32_t, uint32_t>> code_;
    uint32_t arena_next_ = kArenaBase;
    GuestMemory memory_;
    StoreRecord stores_{kRamEnd}; // pages of the main RAM written since forget_writes()

    // The count is kept as what is left to hook_deadline_ (deadline_, or 0
    // while blocks are observed through the plain hook): the block hook's
    // one subtraction, whose sign is its one test.
    int64_t left_ = 0;
    uint64_t hook_deadline_ = 0;
    uint64_t count() const { return hook_deadline_ - uint64_t(left_); }
    void set_count(uint64_t c) { left_ = int64_t(hook_deadline_ - c); }
    uint64_t limit_ = UINT64_MAX;
    uint64_t deadline_ = 0; // when block_due() must run (arm_deadline)
    uint64_t poll_at_ = 0;  // the next look at other threads' requests
    struct BlockWatch {
        int id;
        uint32_t address;
        std::shared_ptr<const std::function<void()>> fn; // shared: a watch may remove itself while it runs
    };
    struct ByAddress {
        bool operator()(const BlockWatch &w, uint32_t a) const { return w.address < a; }
        bool operator()(uint32_t a, const BlockWatch &w) const { return a < w.address; }
    };
    std::vector<BlockWatch> block_watches_; // sorted by address
    std::array<uint16_t, 4096> watched_{}; // watches by (address >> 2) % 4096, in place: one load a block
    std::unordered_set<uint32_t> ever_watched_; // their blocks keep the full hook
    BlockCallbacks callbacks_;                  // each block's callback of the plain hook
    int next_watch_ = 1;
    void fire_watches(uint32_t address);
    // In the block hook's path: inlined there.
    [[gnu::always_inline]] inline bool observe_start(uint32_t address, uint32_t size);
    [[gnu::always_inline]] inline void observe_run();
    BlockInfo *new_block(uint32_t address, uint32_t size);
    bool observing_ = false, cycles_are_time_ = false, estimating_ = false;
    uint64_t cycles_ = 0, cycle_limit_ = UINT64_MAX, memory_cycles_ = 0;
    BlockTable blocks_;
    std::unique_ptr<Caches> caches_;
    uc_hook cache_hook_ = 0;
    static void cache_hook(uc_engine *uc, uc_mem_type type, uint64_t address, int size, int64_t value, void *user);
    void device_wait();
    BlockInfo *current_ = nullptr, *previous_ = nullptr; // now, and the last that ran
    // Where the last execute() stopped and the block it ran last: the next
    // one starting there goes on from that block.
    uint32_t chain_pc_ = 0;
    BlockInfo *chain_block_ = nullptr;
    bool chain_kept_ = false;
    // A debugger stop took back the cycles of the block's part not run;
    // they are charged when it goes on at go_on_at, as the same block.
    bool going_on_ = false;
    uint32_t go_on_at_ = 0, go_on_cycles_ = 0;
    void take_back_cycles(uint32_t pc, uint32_t end);
    std::vector<BlockObserver *> observers_;
    const std::atomic<int> *stop_flag_ = nullptr;
    // The block that ran last, start and size in one word: the block hook
    // writes it with one store (two cost it a tenth of its speed).
    uint64_t last_block_ = 0;
    uint32_t last_block() const { return uint32_t(last_block_); }
    uint32_t last_block_size() const { return uint32_t(last_block_ >> 32); }
    void set_last_block(uint32_t address, uint32_t size) { last_block_ = address | uint64_t(size) << 32; }
    bool stop_requested_ = false;
    bool block_stopped_ = false;
    uint32_t block_stop_pc_ = 0; // the block a block-hook stop kept from running
    Fault hook_fault_;
    struct {
        bool seen = false;
        uc_mem_type type{};
        uint32_t address = 0;
        int size = 0;
    } invalid_;
    std::function<void(uint32_t)> trap_;

    std::vector<uint32_t> breakpoints_;
    std::vector<Watch> watches_;
    Step step_ = Step::Off;
    std::atomic<bool> interrupt_{false};
    DebugStop debug_stop_;
    DebugStop watch_hit_;           // a watched access seen, to stop at the next instruction
    DebugStop pending_stop_;        // asked for between runs
    bool executing_ = false;
    bool hooks_dirty_ = false;
    bool debug_stopped_ = false;    // the current run ended at a debug stop
    bool after_debug_stop_ = false; // the last run did
    bool resumed_ = false;          // the next code hook call is the first after a resume
    uint32_t resume_pc_ = 0;
    uint32_t split_pc_ = 0;         // where a debug stop split a block (0: none)
    uc_hook all_code_hook_ = 0;
    std::vector<uc_hook> breakpoint_hooks_;
    uc_hook block_hook_ = 0, intr_hook_ = 0, invalid_hook_ = 0, profile_hook_ = 0, access_hook_ = 0, start_hook_ = 0;
    std::function<void(const Unaligned &)> unaligned_;
    std::unordered_set<uint32_t> unaligned_pcs_;
    uint64_t unaligned_count_ = 0;
    uint32_t last_word_ = 0; // address of the last word access seen
    // Data accesses are numbered within the block run now, which changes
    // with the count of instructions (or of uncounted blocks) and the block.
    uint64_t uncounted_blocks_ = 0, access_run_ = UINT64_MAX;
    uint32_t access_block_ = 0, access_index_ = 0;
    struct Matched {
        bool known = false;
        uint32_t pc = 0;
        uint32_t next = 0, end = 0; // the index of its next access, and after its last
        uint32_t address = 0;       // of its next access
    } matched_;                     // the last instruction access_pc named
    bool executed_ = false;  // the emulator has run (and translated) code
    std::unordered_map<uint32_t, uint64_t> profile_;
};


} // namespace robosim
