/*
 * Runs one guest image on the emulated processor and ties the machine, the device models, the
 * service dispatcher, the trace and the front ends together. Options fill the settings, load()
 * prepares the image and starts the devices, and run() then alternates between due events, the
 * front ends' turn and one slice of guest instructions. Code that wants the run to end records a
 * reason in pending_ and asks the machine to stop; run() turns that reason into the result at the
 * top of its loop. Routines called from outside or in the middle of a slice go through
 * run_routine(), which borrows the processor and gives it back. Moments, captured and restored
 * only between slices, carry the whole state, and the backward debugger commands are built on
 * them: rewind, give the inputs again, run forward to the target.
 */
#include "sim/core/sim.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <tuple>

#include "sim/core/clock.h"

namespace robosim {

// The text also goes into the trace's End event, so a changed wording shows up there. The question
// mark is for a value that matches no case.
const char *outcome_name(Outcome o)
{
    switch (o) {
    case Outcome::Running: return "running";
    case Outcome::Exited: return "clean exit";
    case Outcome::Returned: return "returned";
    case Outcome::Usage: return "bad command line";
    case Outcome::ImageRefused: return "image refused";
    case Outcome::OutputFailed: return "output not written";
    case Outcome::Unmapped: return "unmapped memory access";
    case Outcome::Undefined: return "undefined instruction";
    case Outcome::JumpOutside: return "jump outside the image";
    case Outcome::StackOverflow: return "stack overflow";
    case Outcome::Exception: return "processor exception";
    case Outcome::BadPointer: return "bad pointer handed to a service";
    case Outcome::UnknownTrap: return "unknown trap";
    case Outcome::InstructionBudget: return "instruction budget reached";
    case Outcome::TimeBudget: return "virtual-time budget reached";
    case Outcome::RoutineBudget: return "routine did not return";
    case Outcome::Killed: return "killed by the debugger";
    case Outcome::Interrupted: return "stopped by a signal";
    case Outcome::Internal: return "simulator error";
    }
    return "?";
}

namespace {

// Maps what stopped the processor to how the run or the routine ended. A kind without a case of
// its own counts as a simulator error.
Outcome outcome_of(FaultKind k)
{
    switch (k) {
    case FaultKind::Unmapped: return Outcome::Unmapped;
    case FaultKind::Undefined: return Outcome::Undefined;
    case FaultKind::JumpOutside: return Outcome::JumpOutside;
    case FaultKind::StackOverflow: return Outcome::StackOverflow;
    case FaultKind::Exception: return Outcome::Exception;
    default: return Outcome::Internal;
    }
}

// Instructions before a debugger's trip back reaches its target where
// single steps take over from slices (longer than any translated block).
constexpr uint64_t kApproach = 1024;

// Guest faults that a debugger stops at before the run ends.
bool is_fault(Outcome o)
{
    // The range test leans on the declaration order of Outcome: a new enumerator placed between
    // Unmapped and UnknownTrap becomes a fault that halts the debugger. RoutineBudget lies outside
    // that range and is tested by itself.
    return (o >= Outcome::Unmapped && o <= Outcome::UnknownTrap) || o == Outcome::RoutineBudget;
}

} // namespace

// The order matters: the device list is built first, then the clock is looked up among the
// devices, and only then can options and handlers use it.
Sim::Sim(DeviceList devices) : control_(*this), services_(*this)
{
    // The trace gets its clock before the device models exist, so an event written while they are
    // being built is stamped 0 instead of going through a null pointer.
    trace_.set_clock([this] { return clock_ ? clock_->now() : 0; });
    devices(*this);
    clock_ = &device<Clock>();
    machine_.on_trap([this](uint32_t pc) { services_.on_trap(pc); });
    // c.pc is the address after the svc, so 4 less is the trap instruction itself, which is the
    // place the message names.
    services_.handle("ZOPI_Exit", [this](ServiceCall &c) { end_run(Outcome::Exited, "the image called the exit service", c.pc - 4); });
    add_core_options();
    for (auto &d : devices_) d->add_options(options_);
    machine_.stop_on(&control_.stop_signal());
    // An input of a front end's own after a seek starts a new branch.
    control_.on_fork([this] { history_.drop_after(clock_->now(), machine_.instructions()); });
}

// An error from this last close is dropped; run() closes the trace itself and reports what went
// wrong there.
Sim::~Sim() { trace_.close(); }

// Answers whether the run has a reason to end, not just whether a signal came: it is also true
// when something else is pending. An earlier reason is kept and the signal does not replace it.
bool Sim::check_signal()
{
    const int signal = control_.stop_signal().load();
    if (!signal || pending_) return pending_.has_value();
    RunResult r;
    r.outcome = Outcome::Interrupted;
    r.signal = signal;
    // resume_pc() marks Thumb code in bit 0; the bit is cleared because messages and results carry
    // plain addresses.
    uint32_t pc = resume_pc() & ~1u;
    r.message = std::string("stopped by signal ") + std::to_string(r.signal) + " (" + strsignal(r.signal) + "), " +
                (waiting_ ? "asleep at " : "") + where(pc);
    r.pc = pc;
    pending_ = r;
    return true;
}

void Sim::output_failed(const std::string &what)
{
    output_errors_.push_back(what);
}

// The options write straight into settings_, so they have to be parsed before load() reads them.
// Each custom parser returns an empty string when it accepts the value and the error text when it
// does not.
void Sim::add_core_options()
{
    Options &o = options_;
    o.group("Run");
    o.duration("max-time", "virtual-time budget of the run; 0 for none (default 60s)", settings_.max_time_ns);
    o.number("max-instructions", "N", "instruction budget of the run; 0 for none (default 0)", settings_.max_instructions);
    o.number("routine-budget", "N",
             "instructions (cycles with --timing cycles) one call of the per-frame routine may take before it counts "
             "as runaway; 0 for none (default 20000000)",
             settings_.routine_budget);
    o.add("stack-size", "BYTES",
          "size of the main stack below 0x800000, a multiple of 4096 from 16 KiB to 5 MiB (default 1048576)",
          [this](const std::string &v) {
              uint64_t n;
              // 16384 passes, while 20000 lies in the range but is refused, since it leaves 3616
              // when divided by 4096.
              if (!parse_uint(v, n) || n < kMinStackSize || n > kMaxStackSize || n % 4096) {
                  return "--stack-size takes a multiple of 4096 from 16384 (16 KiB) to 5242880 (5 MiB), not \"" + v + "\"";
              }
              settings_.stack_size = uint32_t(n);
              return std::string();
          });
    o.text("trace", "FILE",
           "write every service call and device event as JSON lines to FILE (- for standard output); a run of "
           "identical events is one line with \"count\" and \"t_last\"",
           settings_.trace_path, Options::Output);
    o.add("trace-only", "KINDS",
          "write only these to the trace, comma-separated: event kinds (service, warning, misuse, radio, remote, "
          "keys, motor, ...) and services by name (ZOPI_Sleep or Sleep)",
          [this](const std::string &v) {
              std::vector<std::string> words;
              // The loop also runs once with from equal to the length, so an empty value or a
              // trailing comma yields an empty word and is refused. For "a,b" the starts are 0 and
              // 2, and the next one, 4, ends the loop.
              for (size_t from = 0; from <= v.size();) {
                  size_t comma = std::min(v.find(',', from), v.size());
                  std::string w = v.substr(from, comma - from);
                  // A word of blanks alone is emptied by this erase; the next one then gets npos +
                  // 1, which wraps to 0, and erases nothing more.
                  w.erase(0, w.find_first_not_of(' '));
                  w.erase(w.find_last_not_of(' ') + 1);
                  if (w.empty()) return std::string("--trace-only wants names separated by commas");
                  words.push_back(w);
                  from = comma + 1;
              }
              settings_.trace_file.only = words;
              return std::string();
          }, Options::Output);
    o.add("trace-limit", "BYTES",
          "stop writing the trace past this size, with a last line that says so; 0 for no limit (default 256M)",
          [this](const std::string &v) {
              if (!parse_size(v, settings_.trace_file.limit)) return std::string("--trace-limit wants bytes such as 64M");
              return std::string();
          }, Options::Output);
    o.add("timing", "MODE",
          "what virtual time counts: instructions (one a cycle, the default), estimate (the same, and the summary "
          "shows the timing model's estimated cycles), or cycles (time, budgets and the per-frame routine's report "
          "go by estimated cycles; an approximate model of the ARM926, for relative comparisons)",
          [this](const std::string &v) {
              if (v == "instructions") settings_.timing = Settings::Timing::Instructions;
              else if (v == "estimate") settings_.timing = Settings::Timing::Estimate;
              else if (v == "cycles") settings_.timing = Settings::Timing::Cycles;
              else return "--timing takes instructions, estimate or cycles, not \"" + v + "\"";
              return std::string();
          });
    o.boolean("caches",
              "add instruction and data caches and the write buffer to the estimated cycles (an assumption of "
              "the robot's: 4-way, 32-byte lines, the sizes and cycles below); estimates cycles when --timing does not",
              settings_.caches.on);
    // Both cache sizes share one parser. Name and target are copied into the lambda because the
    // loop variable is gone when the option is parsed; the target points into settings_, which
    // lives as long as this object.
    for (auto cache : {std::tuple{"icache-size", "instruction", &settings_.caches.icache_bytes},
                       std::tuple{"dcache-size", "data", &settings_.caches.dcache_bytes}}) {
        const char *name = std::get<0>(cache);
        uint64_t *target = std::get<2>(cache);
        o.add(name, "BYTES",
              std::string("size of the ") + std::get<1>(cache) + " cache with --caches, 4K to 128K, a power of two (default 16K)",
              [name, target](const std::string &v) {
                  uint64_t n = 0;
                  // n & (n - 1) clears the lowest set bit, so it is 0 just for a power of two:
                  // 16384 & 16383 gives 0, but 12288 & 12287 gives 8192 and is refused.
                  if (!parse_size(v, n) || n < 4096 || n > 131072 || (n & (n - 1))) {
                      return "--" + std::string(name) + " takes a power of two from 4K to 128K, not \"" + v + "\"";
                  }
                  *target = n;
                  return std::string();
              });
    }
    o.number("cache-miss-cycles", "N", "cycles a cache line fill from RAM takes with --caches (default 12)",
             settings_.caches.miss_cycles);
    o.number("device-cycles", "N", "cycles an access to a device register takes with --caches (default 4)",
             settings_.caches.device_cycles);
    o.number("write-cycles", "N", "cycles the write buffer takes to write one word to RAM with --caches (default 2)",
             settings_.caches.write_cycles);
    o.boolean("count", "also count guest instructions per routine and print the busiest ones", settings_.profile);
    o.boolean("check-alignment",
              "report every unaligned word, halfword or doubleword access, once per pc: the robot's ARM926 "
              "rotates or aligns them, the emulator does not",
              settings_.check_alignment);
    o.boolean("quiet", "print neither warnings nor the summary (the result line stays)", settings_.quiet);
    o.group("Time travel");
    o.add("history", "SIZE",
          "keep moments of the run to rewind to, within SIZE bytes (k, M, G; default 256M); the live page and gdb "
          "keep them without this option",
          [this](const std::string &v) {
              if (!parse_size(v, history_.settings.bytes) || history_.settings.bytes == 0) {
                  return std::string("--history wants a size such as 256M");
              }
              history_on_ = true;
              return std::string();
          });
    o.add("snapshot-every", "TIME", "virtual time between two moments of the history (default 100ms)",
          [this](const std::string &v) {
              if (!parse_duration(v, history_.settings.every_ns) || history_.settings.every_ns == 0) {
                  return std::string("--snapshot-every wants a time longer than 0, such as 100ms");
              }
              return std::string();
          });
    control_.add_options(o);
}

// Returns an empty string on success, otherwise one error. The options take no positional
// arguments, so the first one left over is reported.
std::string Sim::configure(const std::vector<std::string> &args)
{
    std::vector<std::string> positional;
    std::string err = options_.parse(args, positional);
    if (err.empty() && !positional.empty()) err = "unexpected argument " + positional[0];
    return err;
}

std::optional<uint32_t> Sim::symbol(std::string_view name) const
{
    return machine_.image().symbol(name);
}

// Returns an empty string on success; kind is written on failure only, so a caller sets its own
// value beforehand. The steps build on each other: image, machine, trace, then devices, then front
// ends.
std::string Sim::load(const std::string &path, Outcome *kind)
{
    auto fail = [&](Outcome o, std::string msg) {
        if (kind) *kind = o;
        return msg;
    };
    Image image;
    if (std::string err = image.load(path, kRamEnd); !err.empty()) return fail(Outcome::ImageRefused, err);
    if (std::string err = machine_.load(image, settings_.stack_size); !err.empty()) return fail(Outcome::ImageRefused, err);
    // The trace is opened ahead of the warnings and the device starts below, so that what they
    // report can reach the file.
    if (!settings_.trace_path.empty()) {
        trace_.set_file_settings(settings_.trace_file);
        if (std::string err = trace_.open(settings_.trace_path); !err.empty()) return fail(Outcome::Usage, err);
    }
    if (!image.sections_error().empty()) {
        warn("image", "routines and variables are not named in messages: " + image.sections_error());
    }
    if (!image.debug_error().empty()) warn("image", "no source lines in fault messages: " + image.debug_error());
    if (settings_.profile) machine_.enable_profile();
    if (settings_.check_alignment) {
        // The observers get the bare text and are called before warn(), so they hear of an access
        // even when its warning is no longer printed.
        machine_.check_alignment([this](const Machine::Unaligned &u) {
            const char *kind = u.size == 8 ? "doubleword" : u.size == 4 ? "word" : "halfword";
            std::string text = std::string("unaligned ") + kind + (u.write ? " write" : " read") + " at " +
                               hex32(u.address) + ", " + where(u.pc) + "; the robot's ARM926 would rotate or align it";
            for (const auto &fn : unaligned_observers_) fn(text);
            warn("alignment", text);
        });
    }
    for (auto &d : devices_) {
        if (std::string err = d->start(); !err.empty()) return fail(Outcome::Usage, std::string(d->name()) + ": " + err);
    }
    // A front end that is not enabled is skipped here, and run() and summarize() make the same
    // test, so finish() is not called on one that was never started.
    for (FrontEnd *f : front_ends_) {
        if (!f->enabled()) continue;
        if (std::string err = f->start(); !err.empty()) return fail(Outcome::Usage, std::string(f->name()) + ": " + err);
    }
    // Blocks are observed when cycles are to be estimated, when a caller asked for it, or for the
    // caches, which add to the estimate. The argument is true just for --timing cycles, where the
    // estimate becomes virtual time.
    if (settings_.timing != Settings::Timing::Instructions || observe_wanted_ || settings_.caches.on) {
        machine_.observe_blocks(settings_.timing == Settings::Timing::Cycles);
    }
    if (settings_.caches.on) {
        // The number options accept larger values, so the bound is enforced here, and only when
        // the caches are in use.
        for (uint64_t *c : {&settings_.caches.miss_cycles, &settings_.caches.device_cycles, &settings_.caches.write_cycles}) {
            if (*c > 1000) return fail(Outcome::Usage, "--cache-miss-cycles, --device-cycles and --write-cycles take 0 to 1000");
        }
        machine_.enable_caches(settings_.caches);
    }
    trace_.event<events::Load>()
        .set(events::Load::image, settings_.image_name.empty() ? path : settings_.image_name)
        .set(events::Load::entry, image.entry())
        .set(events::Load::end, image.end());
    control_.refresh();
    return "";
}

std::string Sim::where(uint32_t pc) const
{
    std::string s = "pc " + hex32(pc) + " (" + machine_.describe(pc);
    // Outside the code the line table has only the rows of code the linker
    // dropped, all at address 0: no line is named there.
    if (machine_.is_code(pc)) {
        if (auto src = machine_.image().source(pc)) s += ", " + src->text();
    }
    return s + ")";
}

// The caller is worked out from the live registers, so this must be called while they still belong
// to the code at pc.
std::string Sim::where_and_caller(uint32_t pc) const
{
    std::string s = where(pc);
    // In the runtime: the application's call that led there says more than
    // the runtime's own caller.
    if (const Site at = site(pc); at.app) return s + ", called from " + where(at.app);
    // Fallback for code outside the runtime. Bit 0 of lr is only the Thumb mark. The test for lr <
    // 4 keeps lr - 4 from wrapping round to the top of the address space.
    uint32_t lr = machine_.reg(UC_ARM_REG_LR) & ~1u;
    if (!machine_.image().has_source() || lr < 4 || !machine_.is_code(lr - 4)) return s;
    // lr is the instruction after the call; the call's own line is the caller's.
    s += ", called from lr " + hex32(lr) + " (" + machine_.describe(lr);
    if (auto src = machine_.image().source(lr - 4)) s += ", " + src->text();
    return s + ")";
}

namespace {

// Caps the texts that are kept, not the count: warning_count_ and the counts per kind go on past
// it.
constexpr size_t kKeptWarnings = 256;
constexpr size_t kKeptOnceKeys = 4096;

} // namespace

// An empty key switches the once-only test off, so each call is counted, and the source serves as
// the kind.
void Sim::warn(std::string_view source, const std::string &message)
{
    warn_once("", source, message);
}

// The part of the key before the first colon is the kind under which it is counted: "a:1" and
// "a:2" are two keys of kind "a". A key without a colon is its own kind. Once the key table is
// full, a new key is not remembered, so its repeats are counted too.
void Sim::warn_once(const std::string &key, std::string_view source, const std::string &message)
{
    if (!key.empty()) {
        if (warned_.count(key)) return;
        // Past this many distinct keys, a guest that varies them only adds to the count.
        if (warned_.size() < kKeptOnceKeys) warned_.insert(key);
    }
    std::string kind = key.empty() ? std::string(source) : key.substr(0, key.find(':'));
    std::string text = std::string(source) + ": " + message;
    warning_count_++;
    uint64_t n = ++warning_kinds_[kind];
    if (warnings_.size() < kKeptWarnings) warnings_.push_back(text);
    trace_.event<events::Warning>().set(events::Warning::source, source).set(events::Warning::message, message);
    // Comes after the trace event and the counting, so quiet mode and the limit per kind hold back
    // just the printed line.
    if (settings_.quiet || n > uint64_t(kPrintedPerKind)) return;
    std::cerr << "robosim: warning: " << terminal_text(text) << "\n";
    // Equality makes this notice appear once per kind, right after the last warning that is
    // printed in full.
    if (n == uint64_t(kPrintedPerKind)) {
        std::cerr << "robosim: warning: further warnings of this kind (" << terminal_text(kind)
                  << ") are only counted in the summary\n";
    }
}

// While a service is being served, the guest's pc is in the stub, so the stub's return address,
// freed of its Thumb bit, tells more. Before an image is loaded the answer is 0.
uint32_t Sim::caller() const
{
    if (const ServiceCall *c = services_.current()) return c->lr & ~1u;
    return machine_.loaded() ? machine_.reg(UC_ARM_REG_PC) : 0;
}

// Returns false when the image lacks the symbol, which lets a caller do without the hook on images
// that do not contain the routine.
bool Sim::on_routine(std::string_view name, std::function<void()> at_entry)
{
    auto a = symbol(name);
    if (!a) return false;
    machine_.watch_block(*a, std::move(at_entry));
    return true;
}

// To be called at the routine's entry, while sp and lr still are as the call left them. Later in
// the routine both may have changed, and the watch would sit at the wrong place or wait for the
// wrong stack.
void Sim::on_return(std::function<void(uint32_t r0)> fn)
{
    // Back at the caller: at its return address with the stack as at the call.
    const uint32_t sp = machine_.reg(UC_ARM_REG_SP);
    // The callback needs its own watch number, which is known only after watch_block() returns;
    // the shared cell is filled then and read when the block runs.
    auto id = std::make_shared<int>(0);
    *id = machine_.watch_block(lr(), [this, sp, id, fn = std::move(fn)] {
        // The same return address can be reached with another stack, for instance by a deeper
        // recursive call. Such a visit is passed over and the watch stays.
        if (machine_.reg(UC_ARM_REG_SP) != sp) return;
        machine_.unwatch_block(*id);
        returns_.erase(*id);
        fn(machine_.reg(UC_ARM_REG_R0));
    });
    // As long as an entry stands here, capturable() refuses a moment, because a callback cannot be
    // written into one. restore() removes the entries.
    returns_.insert(*id);
}

// Gives no value both for an unknown symbol and for one whose four bytes are not valid memory, so
// callers test a single condition.
std::optional<uint32_t> Sim::global32(std::string_view name) const
{
    auto a = symbol(name);
    if (!a || !machine_.memory().valid(*a, 4)) return std::nullopt;
    return machine_.memory().read32(*a);
}

void Sim::misuse(const std::string &kind, const std::string &message, uint32_t caller)
{
    // The call is the instruction before the return address.
    report_misuse(kind, message, call_site(caller), "called from ");
}

void Sim::misuse(const std::string &kind, const std::string &message, const Site &site)
{
    report_misuse(kind, message, site, "called from ");
}

// For misuse found at an instruction itself rather than in a call: pc is used as it is, with no
// step back from a return address.
void Sim::misuse_at(const std::string &kind, const std::string &message, uint32_t pc)
{
    report_misuse(kind, message, site(pc), "at ");
}

// Return addresses of the active calls, innermost first, without the Thumb bit. The call
// instruction belonging to an entry is at the entry less 4. Nothing is changed in the guest; the
// unwinder works on a copy of the registers.
std::vector<uint32_t> Sim::calls() const
{
    std::vector<uint32_t> out;
    if (!machine_.loaded()) return out;
    const Unwinder &unwinder = machine_.image().unwinder();
    Unwinder::Regs regs;
    static const int ids[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3, UC_ARM_REG_R4,  UC_ARM_REG_R5,
                                UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};
    // The order of ids makes the index equal the register number, which the lines below use: 13 is
    // sp and 15 is pc.
    machine_.regs(ids, regs.data(), 16);
    bool innermost = true;
    // The 20 bytes skipped below are the four argument words and the saved lr: with the block at
    // 0x7FFF00, the caller's frame starts at 0x7FFF14. Unwinding then begins in the caller, so the
    // frame is no longer the innermost one.
    if (const ServiceCall *c = services_.current()) {
        // A stub pushes r0-r3 and lr, has no frame information, and leaves
        // the stack at its argument block: its caller's frame is above it.
        regs[13] = c->block + 20;
        regs[15] = c->lr & ~1u;
        out.push_back(regs[15]);
        innermost = false;
    }
    // A damaged stack can point anywhere; an address that is not valid gives the unwinder no value
    // instead of a read outside the guest's memory.
    auto read32 = [this](uint32_t a) -> std::optional<uint32_t> {
        if (!machine_.memory().valid(a, 4)) return std::nullopt;
        return machine_.memory().read32(a);
    };
    // The bound ends the walk on a stack whose frames lead round in a circle.
    for (int depth = 0; depth < 64; depth++) {
        if (!unwinder.step(regs, innermost, read32)) break;
        innermost = false;
        const uint32_t ra = regs[15] & ~1u;
        if (ra < 4 || !machine_.is_code(ra - 4)) break; // back in the firmware (a routine it called) or lost
        out.push_back(ra);
    }
    return out;
}

// Pairs pc with the nearest call made from the application when pc is in the runtime. An app of 0
// means there is nothing to add: pc is in the application, the image has no source information, or
// no such caller was found. The stack is walked only when pc is in the runtime.
Sim::Site Sim::site(uint32_t pc) const
{
    const Image &image = machine_.image();
    if (!machine_.loaded() || !image.has_source() || !image.runtime(pc)) return {pc, 0};
    for (uint32_t ra : calls()) {
        if (!image.runtime(ra - 4)) return {pc, ra - 4};
    }
    return {pc, 0};
}

// Names the application's line first, as that is the one a programmer can change, and the place in
// the runtime after it.
std::string Sim::where(const Site &site) const
{
    if (!site.app) return where(site.pc);
    return where(site.app) + ", inside " + where(site.pc);
}

// Every occurrence is counted and traced, but only the first of its kind is worded, kept and
// printed. A guest that repeats a mistake in each frame thus fills one line.
void Sim::report_misuse(const std::string &kind, const std::string &message, const Site &site, const char *how)
{
    const uint64_t now = clock_->now();
    // Misuse is still this class's record here; the using declaration further down gives the name
    // to the trace event for the rest of the function. A new kind starts with a count of 0.
    Misuse &m = misuses_[kind];
    m.count++;
    const uint32_t pc = site.pc;
    using events::Misuse;
    trace_.event<Misuse>()
        .set(Misuse::what, kind)
        .set(Misuse::message, message)
        .set(Misuse::pc, pc)
        .set(Misuse::symbol, machine_.describe(pc));
    if (m.count > 1) return;
    m.first = seconds_text(now) + " s: " + message + " (" + kind + "), " + how + where(site);
    if (!settings_.quiet) std::cerr << "robosim: misuse: " << terminal_text(m.first) << "\n";
}

// Does not stop anything at once: it stores the reason and asks the machine to stop, and run() or
// run_routine() picks the reason up after execute() returns. Pass add_where as false when the
// message names the place already.
void Sim::end_run(Outcome outcome, const std::string &what, uint32_t pc, bool add_where)
{
    if (pending_) return; // the first reason stands
    RunResult r;
    r.outcome = outcome;
    // A clean exit is always in the exit stub: its source line says nothing.
    std::string at = outcome == Outcome::Exited ? "pc " + hex32(pc) + " (" + machine_.describe(pc) + ")" : where_and_caller(pc);
    r.message = add_where ? what + ", " + at : what;
    r.pc = pc;
    pending_ = r;
    machine_.request_stop();
}

// The limit of a slice or a routine in ticks of virtual time, and the
// instruction budget (never below `floor`, the count at a routine's start).
void Sim::set_limits(uint64_t ticks, uint64_t floor)
{
    // Raising the budget to floor keeps the limit from falling below the count already reached
    // when a routine starts with the budget used up.
    uint64_t cap = settings_.max_instructions ? std::max(settings_.max_instructions, floor) : UINT64_MAX;
    // When cycles are time, the two limits count different things and both are set. Otherwise a
    // tick is an instruction and the smaller one rules: 5000 ticks with a cap of 3000 gives 3000.
    if (machine_.cycles_are_time()) {
        machine_.set_cycle_limit(ticks);
        machine_.set_limit(cap);
    } else {
        machine_.set_limit(std::min(ticks, cap));
    }
}

// A budget of 0 means none, yet the result is still finite, so callers can compare with it and
// take minimums without a special case.
uint64_t Sim::time_limit() const
{
    return settings_.max_time_ns ? std::min(settings_.max_time_ns, kEndOfTime) : kEndOfTime;
}

// A text in time_budget_why replaces either standard wording; the place is added in all cases.
std::string Sim::time_budget_message(uint32_t pc, bool asleep) const
{
    std::string what = settings_.max_time_ns && settings_.max_time_ns <= kEndOfTime
                           ? "the virtual-time budget of " + format_duration(settings_.max_time_ns) + " is used up"
                           : "virtual time has reached its end at " + format_duration(kEndOfTime);
    if (!settings_.time_budget_why.empty()) what = settings_.time_budget_why;
    return "stopped: " + what + ", " + (asleep ? "asleep at " : "") + where(pc);
}

// There are two ways to sleep. The main program only notes the wake time and ends its slice, so
// that run() can deliver the events in between. A routine has no such loop around it, so its clock
// moves on at once.
void Sim::wait_until(uint64_t t_ns)
{
    if (in_routine()) {
        // Inside a routine time just passes, but never past the budget.
        clock_->sleep_to(std::min(t_ns, time_limit()));
        if (t_ns >= time_limit()) {
            // pc stands after the trap here, so 4 less names the sleeping call. The message holds
            // the place already, hence the false.
            uint32_t pc = machine_.reg(UC_ARM_REG_PC) - 4;
            end_run(Outcome::TimeBudget, time_budget_message(pc, true), pc, false);
        }
        return;
    }
    wake_ = t_ns;
    waiting_ = true;
    machine_.request_stop();
}

// Shortens the running slice when a service or device schedules something earlier than its end; a
// later event changes nothing. Between slices there is nothing to do, because run() asks the clock
// for the next event before it starts one.
void Sim::event_scheduled(uint64_t t_ns)
{
    if (!in_main_slice_ || in_routine()) return;
    slice_deadline_ = std::min(slice_deadline_, t_ns);
    // From nanoseconds to an absolute tick: at tick 10000 with 250 ticks to go, the limit becomes
    // 10250 if it was later than that.
    uint64_t at = machine_.ticks() + clock_->ticks_until(t_ns);
    if (machine_.cycles_are_time()) {
        if (at < machine_.cycle_limit()) machine_.set_cycle_limit(at);
    } else if (at < machine_.limit()) {
        machine_.set_limit(at);
    }
}

void Sim::time_passed()
{
    // Time that passes without instructions (a service's firmware work)
    // can reach the deadline of the slice before its instruction limit does.
    if (in_routine()) {
        if (clock_->now() >= time_limit()) {
            uint32_t pc = machine_.reg(UC_ARM_REG_PC) - 4;
            end_run(Outcome::TimeBudget, time_budget_message(pc, false), pc, false);
        }
        return;
    }
    // The instruction limit was worked out before this time passed, so without the request the
    // guest would run on past an event that is already due.
    if (in_main_slice_ && clock_->now() >= slice_deadline_) machine_.request_stop();
}

// Bit 5 of CPSR is the Thumb state. execute() takes the state from bit 0 of the address, so
// resuming Thumb code without it would decode the instructions as ARM.
uint32_t Sim::resume_pc() const
{
    uint32_t pc = machine_.reg(UC_ARM_REG_PC);
    return (machine_.reg(UC_ARM_REG_CPSR) & 0x20) ? pc | 1 : pc;
}

// Does nothing when no handler is set, so callers need not ask whether a debugger is there.
void Sim::halt(const Halt &h)
{
    if (halt_) halt_(h);
}

// Fills in the result before the End event is written, since status() is computed from it.
// pending_ is empty when a budget or a processor fault ended the run, and the signal is then left
// alone.
void Sim::finish_run(Outcome o, const std::string &message, uint32_t pc)
{
    result_.outcome = o;
    result_.message = message;
    result_.pc = pc;
    result_.instructions = machine_.instructions();
    result_.time_ns = clock_->now();
    if (pending_) result_.signal = pending_->signal;
    using events::End;
    trace_.event<End>().set(End::outcome, outcome_name(o)).set(End::status, result_.status()).set(End::message, message);
}

// Runs the image once; a second call returns the first result. Without an image the call fails
// before ran_ is set, so load() followed by run() still works.
RunResult Sim::run()
{
    if (!loaded()) {
        result_.outcome = Outcome::Internal;
        result_.message = "no image is loaded";
        return result_;
    }
    if (ran_) return result_;
    ran_ = true;
    const Image &image = machine_.image();
    // A resumed run has its registers from the restored moment; setting them here would start the
    // program over.
    if (!resumed_) {
        machine_.set_reg(UC_ARM_REG_SP, kStackTop);
        machine_.set_reg(UC_ARM_REG_PC, image.entry());
    }

    // Each round runs due events, gives the debugger's trip and the front ends their turn, checks
    // the budgets, and then either sleeps or executes one slice. A continue comes back here, so
    // whatever changed the time or the state is followed by the same checks.
    for (;;) {
        while (!pending_ && !check_signal() && clock_->run_due()) machine_.break_chain();
        if (pending_ || check_signal()) {
            finish_run(pending_->outcome, pending_->message, pending_->pc);
            break;
        }
        // Moments are taken here, after the due events and before any
        // front end's turn: a restore comes back to this very point.
        if (history_on_) take_history();
        // Follows take_history(), so the present point can be in the history before the trip
        // leaves it.
        if (travel_.mode != Travel::None) travel();
        for (const auto &fn : boundary_hooks_) fn();
        control_.boundary();
        // A signal that came while the run was paused ends it where it was paused.
        if (check_signal()) continue;
        // Read after the trip, the hooks and the front ends' turn, because a rewind in any of them
        // moves the clock back.
        uint64_t now = clock_->now();
        if (now >= time_limit()) {
            finish_run(Outcome::TimeBudget, time_budget_message(resume_pc() & ~1u, waiting_), resume_pc() & ~1u);
            break;
        }
        if (settings_.max_instructions && machine_.instructions() >= settings_.max_instructions) {
            finish_run(Outcome::InstructionBudget,
                       "stopped: the budget of " + grouped(settings_.max_instructions) + " instructions is used up, " +
                           where(resume_pc() & ~1u),
                       resume_pc() & ~1u);
            break;
        }
        if (waiting_) {
            // Sleeps to whatever comes first and goes round again. With a wake time of 500 ms and
            // a loud event at 200 ms, it sleeps to 200, runs the event at the top of the loop, and
            // then sleeps on towards 500.
            if (wake_ > now) {
                // Quiet events are passed over; they catch up when they run.
                uint64_t t = std::min(wake_, time_limit());
                if (auto e = clock_->next_loud_event()) t = std::min(t, *e);
                clock_->sleep_to(std::min(t, control_.deadline(now, true)));
                continue;
            }
            waiting_ = false;
        }

        uint64_t start = machine_.instructions();
        // The slice ends at the earliest of the time budget, the next event and the front ends'
        // deadline. Unlike the sleep above, this asks for any event, not just a loud one, since a
        // running guest can notice it.
        slice_deadline_ = time_limit();
        if (auto e = clock_->next_event()) slice_deadline_ = std::min(slice_deadline_, *e);
        slice_deadline_ = std::min(slice_deadline_, control_.deadline(now));
        // No floor is needed: the check above has just made sure that the instruction budget lies
        // ahead of the count.
        set_limits(machine_.ticks() + clock_->ticks_until(slice_deadline_), 0);
        // Inputs given again after a rewind come at their exact instruction.
        if (uint64_t at = control_.instruction_deadline(); at != UINT64_MAX) {
            // At least one instruction is allowed. With an input due at the present count, a limit
            // of start itself would give an empty slice and the loop would not move on.
            machine_.set_limit(std::min(machine_.limit(), std::max(at, start + 1)));
        }
        // A debugger's trip back: slices up to near its target, then single steps.
        if (travel_.mode == Travel::To) {
            // For a target of 10000 and a start of 2000 the limit is 8976. The next slice starts
            // there, 8976 + 1024 is no longer below the target, and single steps lead to the exact
            // instruction.
            if (start + kApproach < travel_.target) machine_.set_limit(std::min(machine_.limit(), travel_.target - kApproach));
            else machine_.set_stepping(true);
        } else if (travel_.mode == Travel::Scan) {
            // A scan must not run past the point where it was asked for, as stops beyond that lie
            // in the debugger's future.
            machine_.set_limit(std::min(machine_.limit(), std::max(travel_.target, start + 1)));
        }
        // While this is set, event_scheduled() and time_passed() act on the slice, and call_at(),
        // restore() and seek() refuse.
        in_main_slice_ = true;
        // The second argument is the address at which execution ends. A jump to 0 therefore comes
        // back as Until and is reported below as a jump outside the image.
        Stop s = machine_.execute(resume_pc(), 0);
        // A debugger's stop does not end the slice: the rest of a block it
        // split runs before any event, as it would have without the stop,
        // and an input given while stopped shortens the slice as usual.
        while (s.kind == StopKind::Debug) {
            if (travel_.mode != Travel::None && !travel_stop(s)) {
                s = machine_.execute(resume_pc(), 0); // not the trip's end: not shown
                continue;
            }
            Halt h{machine_.debug_stop(), Outcome::Running, ""};
            // At the end of a trip, the halt prepared by travel() or travel_stop() is shown
            // instead of the machine's own stop, so the debugger sees the reason it asked for.
            if (arrival_) {
                h = *arrival_;
                arrival_.reset();
            }
            halt(h);
            // The debugger sets the request from within halt(), while the slice is still open. The
            // rewind waits until the slice is closed below, because restore() refuses during one.
            if (travel_.requested) break; // going back: the rest of the slice is dropped
            if (pending_ || machine_.stop_requested()) break; // a service ended the slice as well
            s = machine_.execute(resume_pc(), 0);
        }
        in_main_slice_ = false;
        // Counts what the slice executed, including pieces run after debugger stops, for the
        // summary.
        main_instructions_ += machine_.instructions() - start;
        if (travel_.requested) {
            travel();
            continue;
        }
        check_signal();
        if (pending_) {
            // Guest faults are shown to the debugger while the registers are as the fault left
            // them; a clean exit or a signal ends the run without such a halt.
            if (is_fault(pending_->outcome)) halt({{DebugStop::None, pending_->pc}, pending_->outcome, pending_->message});
            continue; // finished above, after the events
        }
        if (s.kind == StopKind::Fault) {
            // Worded before halt(), so that the debugger and the result get the same text whatever
            // is done to the registers during the stop.
            std::string message = s.fault.what + ", " + where_and_caller(s.fault.pc);
            halt({{DebugStop::None, s.fault.pc}, outcome_of(s.fault.kind), message});
            finish_run(outcome_of(s.fault.kind), message, s.fault.pc);
            break;
        }
        if (s.kind == StopKind::Until) {
            finish_run(Outcome::JumpOutside, "jump to 0x00000000, outside the image's code, " + where(0), 0);
            break;
        }
    }
    // Devices and front ends finish before the trace closes, so their last events can still be
    // written. The trace closes before control_.ended(), so an error in writing it is on record by
    // then.
    for (auto &d : devices_) d->finish();
    for (FrontEnd *f : front_ends_) {
        if (f->enabled()) f->finish();
    }
    if (std::string err = trace_.close(); !err.empty()) output_failed(err);
    control_.ended();
    return result_;
}

// Runs a guest routine to its return on the same processor, in the middle of a slice or outside
// the run. Registers, limits and debug state are saved and put back. A reason to end the run that
// comes up meanwhile stays in pending_ for the caller to deal with.
CallResult Sim::run_routine(uint32_t address, const std::vector<uint32_t> &args, uint32_t sp, uint64_t budget, bool count)
{
    Machine::Context saved(machine_);
    static const int regs[4] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3};
    // By the ARM calling convention the first four arguments go in r0 to r3. Registers without an
    // argument are set to 0, so leftovers do not make the result depend on what was interrupted.
    for (size_t i = 0; i < 4; i++) machine_.set_reg(regs[i], i < args.size() ? args[i] : 0);
    if (args.size() > 4) {
        // The other arguments go on the stack, which must stay aligned to 8 bytes. Six arguments
        // with sp at 0x7FFF04 need 8 bytes: 0x7FFEFC is rounded down to 0x7FFEF8, where the fifth
        // argument goes, with the sixth at 0x7FFEFC.
        sp = (sp - uint32_t(4 * (args.size() - 4))) & ~7u;
        for (size_t i = 4; i < args.size(); i++) memory().write32(sp + uint32_t(4 * (i - 4)), args[i], "the stack arguments");
    }
    machine_.set_reg(UC_ARM_REG_SP, sp);
    // The routine returns to this address, and execute() below stops there. That is how a normal
    // return is told from the other endings.
    machine_.set_reg(UC_ARM_REG_LR, kReturnAddress);
    uint64_t start = machine_.instructions(), start_cycles = machine_.cycles(), start_ticks = machine_.ticks();
    uint64_t old_limit = machine_.limit(), old_cycle_limit = machine_.cycle_limit();
    // The routine's own budget (0: none; cycles when they are time), and
    // never past the run's budgets.
    uint64_t own = budget == 0 || budget > UINT64_MAX - start_ticks ? UINT64_MAX : start_ticks + budget;
    // With ticks at 1000, a budget of 500 makes own 1500. A budget of 0, or one that would
    // overflow the sum, makes it the largest number, which leaves only the run's budgets in force.
    set_limits(std::min(own, start_ticks + clock_->ticks_until(time_limit())), start);
    routine_depth_++;
    if (!count) machine_.set_counting(false);
    Machine::DebugResume aside = machine_.set_aside_debug();
    Stop s = machine_.execute(address, kReturnAddress);
    while (s.kind == StopKind::Debug) {
        if (travel_.mode != Travel::None) {
            // A trip back passes the routine: its stops are only noted.
            travel_stop(s);
            s = machine_.execute(resume_pc(), kReturnAddress);
            continue;
        }
        halt({machine_.debug_stop(), Outcome::Running, ""});
        if (pending_) break;
        s = machine_.execute(resume_pc(), kReturnAddress);
    }
    // Shown before the registers are put back, so the debugger looks at the routine that failed
    // and not at the code it interrupted.
    if (s.kind == StopKind::Fault) {
        halt({{DebugStop::None, s.fault.pc}, outcome_of(s.fault.kind), s.fault.what + ", " + where_and_caller(s.fault.pc)});
    }
    machine_.restore_debug(aside);
    if (!count) machine_.set_counting(true);
    routine_depth_--;
    // Asked before the result is built, so that a signal is reported as the outcome rather than as
    // a stop without a reason.
    check_signal();

    CallResult r;
    // The results must be read now: saved.restore() further down overwrites these registers with
    // the caller's.
    r.pc = machine_.reg(UC_ARM_REG_PC);
    r.instructions = machine_.instructions() - start;
    r.cycles = machine_.cycles() - start_cycles;
    r.r0 = machine_.reg(UC_ARM_REG_R0);
    r.sp = machine_.reg(UC_ARM_REG_SP);
    uint32_t pc = machine_.reg(UC_ARM_REG_PC);
    // A recorded reason, such as the exit service or a bad pointer, outranks the way the processor
    // happened to stop.
    if (pending_) {
        r.outcome = pending_->outcome;
        r.message = pending_->message;
    } else {
        switch (s.kind) {
        case StopKind::Until:
            r.outcome = Outcome::Returned;
            break;
        case StopKind::Limit:
            // The limit was the smaller of own and the run's budgets, so stopping short of own
            // means that one of the run's was used up. Such a stop is not blamed on the routine.
            if (machine_.ticks() < own) {
                // One of the run's budgets, not the routine's own.
                if (settings_.max_instructions && machine_.instructions() >= settings_.max_instructions) {
                    r.outcome = Outcome::InstructionBudget;
                    r.message = "stopped: the budget of " + grouped(settings_.max_instructions) +
                                " instructions is used up, " + where(pc);
                } else {
                    r.outcome = Outcome::TimeBudget;
                    r.message = time_budget_message(pc, false);
                }
                break;
            }
            r.outcome = Outcome::RoutineBudget;
            r.message = "did not return within " + grouped(budget) + (machine_.cycles_are_time() ? " cycles, " : " instructions, ") +
                        where(pc);
            break;
        case StopKind::Fault:
            r.outcome = outcome_of(s.fault.kind);
            r.message = s.fault.what + ", " + where_and_caller(s.fault.pc);
            r.pc = s.fault.pc;
            break;
        // A requested stop normally comes with a reason in pending_, which is dealt with above;
        // here there was none.
        case StopKind::Requested:
        case StopKind::Debug:
            r.outcome = Outcome::Internal;
            r.message = "stopped for no reason, " + where(pc);
            break;
        }
    }
    saved.restore();
    // The interrupted slice goes on towards its own end, not the routine's.
    machine_.set_limit(old_limit);
    machine_.set_cycle_limit(old_cycle_limit);
    return r;
}

// For calls from outside the run. It refuses during a slice or another routine, since the caller
// would be changing registers that are in use.
CallResult Sim::call_at(uint32_t address, const std::vector<uint32_t> &args, const CallOptions &opts)
{
    if (!loaded()) return {Outcome::Internal, 0, 0, 0, "no image is loaded"};
    if (in_routine() || in_main_slice_) return {Outcome::Internal, 0, 0, 0, "a routine is already running"};
    CallResult r = run_routine(address, args, opts.sp, opts.budget, opts.count);
    // What ended this routine must not end the run: without the reset, a fault here would be the
    // first thing a later run() finds.
    pending_.reset();
    return r;
}

CallResult Sim::call(std::string_view symbol, const std::vector<uint32_t> &args, const CallOptions &opts)
{
    auto a = machine_.image().symbol(symbol);
    if (!a) return {Outcome::Internal, 0, 0, 0, "the image has no symbol " + std::string(symbol)};
    return call_at(*a, args, opts);
}

// For routines that interrupt the main program. Unlike with call_at(), a routine that does not
// return ends the whole run, and nothing is started when the run is already ending.
CallResult Sim::interrupt(uint32_t address, const std::vector<uint32_t> &args, uint32_t sp, const std::string &what)
{
    if (pending_) return {pending_->outcome, 0, 0, 0, pending_->message};
    CallResult r = run_routine(address, args, sp, settings_.routine_budget);
    routine_instructions_ += r.instructions;
    // A reason recorded inside the routine stands as it is; one is made here only for faults and
    // budgets, which run_routine() reports in its result alone.
    if (!r.returned() && !pending_) {
        RunResult p;
        p.outcome = r.outcome;
        // Messages about the run's budgets are complete sentences that start with "stopped:", so
        // the description goes after them; for the others it goes in front.
        bool budget = r.outcome == Outcome::TimeBudget || r.outcome == Outcome::InstructionBudget;
        p.message = budget ? r.message + ", " + what : what + ": " + r.message;
        p.pc = r.pc;
        pending_ = p;
    }
    return r;
}

// Rows appear in the order they are added here, and those with nothing to say are mostly left out.
// It reads the state without changing it.
void Sim::summarize(Summary &out) const
{
    clock_->summarize(out);
    std::string ins = grouped(machine_.instructions());
    if (routine_instructions_) {
        ins += " (main program " + grouped(main_instructions_) + ", per-frame routine " + grouped(routine_instructions_) + ")";
    }
    out.add("instructions", ins);
    if (machine_.estimating()) {
        std::string c = grouped(machine_.cycles()) + " estimated";
        c += machine_.cycles_are_time() ? " (virtual time counts them)" : " (virtual time counts instructions)";
        out.add("cycles", c);
    }
    if (const Caches *c = machine_.caches()) {
        const Caches::Counts &n = c->counts();
        out.add("caches", "code " + grouped(n.fetch_misses) + " of " + grouped(n.fetches) + " lines missed, data " +
                              grouped(n.data_misses) + " of " + grouped(n.data) + " accesses missed, " + grouped(n.device) +
                              " device accesses, " + grouped(n.stall_cycles) + " cycles waiting for the write buffer");
    }
    std::vector<std::pair<uint64_t, std::string>> by_count;
    for (const auto &[name, n] : services_.counts()) by_count.emplace_back(n, name);
    // Largest count first; equal counts go by name, so the same run gives the same line.
    std::sort(by_count.begin(), by_count.end(), [](auto &a, auto &b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    std::string calls = grouped(services_.calls()) + " calls";
    for (size_t i = 0; i < by_count.size() && i < 5; i++) calls += (i ? ", " : ": ") + by_count[i].second + " " + grouped(by_count[i].first);
    if (by_count.size() > 5) calls += ", ...";
    out.add("services", calls);
    if (!services_.not_modelled().empty()) {
        std::string nm;
        for (const auto &[name, n] : services_.not_modelled()) nm += (nm.empty() ? "" : ", ") + name + " " + grouped(n);
        out.add("not modelled", nm);
    }
    if (services_.guard_failures()) out.add("bad guard", grouped(services_.guard_failures()) + " calls refused");
    for (const auto &d : devices_) {
        // The clock wrote its rows at the top and would otherwise appear twice.
        if (d.get() != clock_) d->summarize(out);
    }
    for (const FrontEnd *f : front_ends_) {
        if (f->enabled()) f->summarize(out);
    }
    if (machine_.unaligned_accesses()) {
        out.add("unaligned", grouped(machine_.unaligned_accesses()) + " accesses at " + grouped(machine_.unaligned_pcs()) +
                                 (machine_.unaligned_pcs() == 1 ? " place" : " places"));
    }
    if (!misuses_.empty()) {
        std::string t;
        for (const auto &[kind, m] : misuses_) t += (t.empty() ? "" : ", ") + kind + " " + grouped(m.count);
        out.add("misuse", t);
    }
    if (warning_count_) {
        std::string t = grouped(warning_count_);
        std::string hidden;
        for (const auto &[kind, n] : warning_kinds_) {
            // What exceeds the limit per kind was counted but not printed, with one exception:
            // quiet mode prints none of them and does not change this number.
            if (n > uint64_t(kPrintedPerKind)) {
                hidden += (hidden.empty() ? "" : ", ") + kind + " " + grouped(n - uint64_t(kPrintedPerKind));
            }
        }
        if (!hidden.empty()) t += " (not printed: " + hidden + ")";
        out.add("warnings", t);
    }
    trace_.summarize(out);
    if (machine_.profiling()) {
        // A routine consists of many blocks, each with its own count; they are added up under the
        // routine's name, or under the region's name where no symbol covers the address.
        std::map<std::string, uint64_t> per;
        for (const auto &[addr, n] : machine_.profile()) {
            const Symbol *s = machine_.image().symbol_at(addr);
            per[s ? s->name : machine_.region_name(addr)] += n;
        }
        std::vector<std::pair<uint64_t, std::string>> top;
        for (const auto &[name, n] : per) top.emplace_back(n, name);
        // Sorting through reverse iterators leaves the largest count first. The label stands on
        // the first row only.
        std::sort(top.rbegin(), top.rend());
        for (size_t i = 0; i < top.size() && i < 12; i++) out.add(i ? "" : "busiest", grouped(top[i].first) + "  " + top[i].second);
    }
}

void Sim::print_summary(std::ostream &out) const
{
    Summary s;
    summarize(s);
    s.print(out);
}

// ---- Time travel ---------------------------------------------------------------

bool Sim::capturable() const
{
    // Return watches hold callbacks, which cannot be saved, so a moment has to wait until they
    // have fired. A pending end is excluded too, as it is not part of the saved state.
    return loaded() && !in_main_slice_ && !in_routine() && !pending_ && returns_.empty() && control_.at_rest();
}

// The order and types here are the format: load_run() must read the same fields in the same
// sequence, so a change in one needs its twin in the other. capture() keeps the RAM pages apart
// from this.
void Sim::save_run(StateWriter &w) const
{
    machine_.save(w);
    w.u64(wake_);
    w.flag(waiting_);
    w.u64(main_instructions_);
    w.u64(routine_instructions_);
    w.u64(warnings_.size());
    for (const std::string &s : warnings_) w.str(s);
    w.u64(warning_count_);
    w.u64(warning_kinds_.size());
    for (const auto &[kind, n] : warning_kinds_) {
        w.str(kind);
        w.u64(n);
    }
    w.u64(warned_.size());
    for (const std::string &s : warned_) w.str(s);
    w.u64(misuses_.size());
    for (const auto &[kind, m] : misuses_) {
        w.str(kind);
        w.u64(m.count);
        w.str(m.first);
    }
    services_.save(w);
    trace_.save(w);
    control_.save(w);
    for (const auto &d : devices_) {
        // Name and length frame each part, so loading can tell when a model is different or reads
        // another amount than it wrote.
        w.str(d->name());
        const size_t part = w.begin_part();
        d->save(w);
        w.end_part(part);
    }
    // All front ends are saved, enabled or not, because loading walks the whole list too.
    for (const FrontEnd *f : front_ends_) {
        w.str(f->name());
        const size_t part = w.begin_part();
        f->save(w);
        w.end_part(part);
    }
}

void Sim::load_run(StateReader &r)
{
    machine_.load(r);
    wake_ = r.u64();
    waiting_ = r.flag();
    main_instructions_ = r.u64();
    routine_instructions_ = r.u64();
    warnings_.clear();
    for (uint64_t n = r.count(8); n > 0; n--) warnings_.push_back(r.str());
    warning_count_ = r.u64();
    warning_kinds_.clear();
    for (uint64_t n = r.count(16); n > 0; n--) {
        // Read in a statement of its own. In an assignment the right side is evaluated first, so
        // with r.str() as the index on the left the number would be read before the name.
        std::string kind = r.str();
        warning_kinds_[kind] = r.u64();
    }
    warned_.clear();
    for (uint64_t n = r.count(8); n > 0; n--) warned_.insert(r.str());
    misuses_.clear();
    for (uint64_t n = r.count(24); n > 0; n--) {
        Misuse &m = misuses_[r.str()];
        m.count = r.u64();
        m.first = r.str();
    }
    services_.load(r);
    trace_.load(r);
    control_.load(r);
    // Loads one framed part through a reader that sees just that part, so a model cannot run on
    // into its neighbour's data. A different name, bytes left over or a failure inside all fail
    // the whole load, and the parts after it are skipped.
    auto part_of = [&r](const char *name, auto &&load) {
        if (r.failed()) return;
        if (r.str() != name) return r.fail();
        const std::string_view part = r.bytes(size_t(r.u64()));
        StateReader pr(part, r.use(), r.shared_parts());
        load(pr);
        if (pr.failed() || !pr.at_end()) r.fail();
    };
    for (const auto &d : devices_) part_of(d->name(), [&d](StateReader &pr) { d->load(pr); });
    for (FrontEnd *f : front_ends_) part_of(f->name(), [f](StateReader &pr) { f->load(pr); });
}

// Pages that did not change are shared with the previous moment, so a moment costs about as much
// memory as was written since then. Throws when capturable() says no, since half a slice cannot be
// saved.
Moment Sim::capture(const Moment *previous, bool for_file)
{
    if (!capturable()) throw std::logic_error("a moment is taken only between slices");
    Moment m;
    m.time_ns = clock_->now();
    m.instructions = machine_.instructions();
    if (previous) m.pages.reserve(previous->pages.size());
    // Numbers the pages through all RAM regions in the order of machine_.ram(); restore() counts
    // them the same way.
    size_t i = 0;
    for (auto [host, size] : machine_.ram()) {
        for (size_t at = 0; at < size; at += Moment::kPage, i++) {
            const uint8_t *p = host + at;
            // The cheap question comes first: a page known to be unwritten needs no comparison.
            // Otherwise the bytes decide, so a page written with the same values is still shared.
            if (previous && i < previous->pages.size() &&
                (ram_holds(i, previous->pages[i]) || std::memcmp(previous->pages[i]->data(), p, Moment::kPage) == 0)) {
                m.pages.push_back(previous->pages[i]);
            } else {
                m.pages.push_back(history_.page(p));
            }
        }
    }
    // Must follow the copying of the pages, because it clears the marks of written pages on which
    // the tests above depend.
    remember_ram(m);
    KeepBytes keep;
    if (!for_file) keep = [this](const void *p, size_t n) { return history_.part(p, n); };
    StateWriter w(for_file, keep);
    // About the size of the moment before: the state is not grown, and copied, step by step.
    if (previous) w.reserve(previous->state.size() + 4096);
    save_run(w);
    m.state = w.take();
    m.shared = w.take_shared();
    return m;
}

// True when the main RAM surely equals this page: it is the same shared object as at the last
// capture or restore, and nothing was written there since. False means unknown, not different, and
// the caller has to compare.
bool Sim::ram_holds(size_t page, const std::shared_ptr<const Moment::Page> &p) const
{
    return page < in_ram_.size() && in_ram_[page] == p && !machine_.ram_page_written(page);
}

// Keeps in_ram_ and the marks of written pages in step: the marks tell what changed since in_ram_
// was set, so one must not be renewed without the other.
void Sim::remember_ram(const Moment &m)
{
    const size_t main = machine_.ram()[0].second / Moment::kPage;
    if (machine_.writes_recorded() && m.pages.size() >= main) {
        // Most pages are those already remembered: a copy of each would
        // count it up and the old one down, in two atomic operations.
        in_ram_.resize(main);
        for (size_t i = 0; i < main; i++) {
            if (in_ram_[i] != m.pages[i]) in_ram_[i] = m.pages[i];
        }
    } else {
        // Without a record of the writes nothing can be known about a page, so ram_holds() has to
        // answer false and every page gets compared.
        in_ram_.clear();
    }
    machine_.forget_writes();
}

std::string Sim::restore(const Moment &m, StateUse use)
{
    if (!loaded() || in_main_slice_ || in_routine()) return "a moment is restored only between slices";
    const auto ram = machine_.ram();
    size_t total = 0;
    for (auto [host, size] : ram) total += size / Moment::kPage;
    // Tested before anything is loaded, so a moment of another size leaves the run as it was.
    if (m.pages.size() != total) return "the moment's memory does not fit this image and stack size";
    StateReader r(m.state, use, m.shared.empty() ? nullptr : &m.shared);
    load_run(r);
    if (r.failed() || !r.at_end()) return "the moment's state does not fit this run's image and options";
    // Returns whether the page differed. Comparing first keeps the machine from being told of
    // replaced RAM where nothing changed.
    auto put_back = [&m](uint8_t *host, size_t page) {
        if (std::memcmp(host, m.pages[page]->data(), Moment::kPage) == 0) return false;
        std::memcpy(host, m.pages[page]->data(), Moment::kPage);
        return true;
    };
    // The main RAM. Where it held this very moment at the last capture or
    // restore, only the pages written since can differ.
    uint8_t *const main = ram[0].first;
    const size_t main_pages = ram[0].second / Moment::kPage;
    // m.pages starts with the main RAM and its length was checked above, so the comparison stays
    // inside it.
    const bool held = !in_ram_.empty() && std::equal(in_ram_.begin(), in_ram_.end(), m.pages.begin());
    auto main_page = [&](size_t page) {
        if (put_back(main + page * Moment::kPage, page)) machine_.ram_replaced(uint32_t(page * Moment::kPage), Moment::kPage);
    };
    if (held) {
        for (uint32_t page : machine_.written_pages()) main_page(page);
    } else {
        for (size_t page = 0; page < main_pages; page++) {
            if (!ram_holds(page, m.pages[page])) main_page(page);
        }
    }
    // Device RAM, which device models write through pointers of their own.
    size_t page = main_pages;
    // in_ram_ covers the main RAM only, so these pages are compared each time. The page number
    // goes on from the main RAM, as it did in capture().
    for (size_t k = 1; k < ram.size(); k++) {
        for (size_t at = 0; at < ram[k].second; at += Moment::kPage, page++) put_back(ram[k].first + at, page);
    }
    // In the held case in_ram_ names the right pages already, and only the marks have to be
    // cleared.
    if (held) machine_.forget_writes();
    else remember_ram(m);
    // The watches belong to calls of the state just left; kept, they could fire for a call that
    // never happened in the restored one.
    for (int id : returns_) machine_.unwatch_block(id);
    returns_.clear();
    // One nanosecond on, so that the restored moment is not taken again at its own time.
    next_moment_ns_ = m.time_ns + 1;
    control_.refresh();
    return "";
}

// Possible only before run(). The flag makes run() keep the restored registers instead of starting
// at the image's entry.
std::string Sim::resume(const Moment &m)
{
    if (ran_) return "the run has started already";
    std::string err = restore(m, StateUse::Resume);
    if (err.empty()) resumed_ = true;
    return err;
}

void Sim::take_history()
{
    const uint64_t now = clock_->now();
    history_.reached(now);
    if (now < next_moment_ns_ || !capturable()) return;
    // Running forward again over moments the history holds already.
    if (const Moment *last = history_.latest(); last && last->instructions >= machine_.instructions()) return;
    history_.add(capture(history_.latest()));
    const uint64_t every = history_.settings.every_ns;
    // The next multiple of the interval after now, so moments stay on a fixed grid: with 100 ms,
    // 250 leads to 300 and 300 leads to 400.
    next_moment_ns_ = (now / every + 1) * every;
}

// Forwards it lets the run go on until t_ns. Backwards it restores the nearest earlier moment and
// runs up to t_ns from there, so the point reached is exact even between two moments.
std::string Sim::seek(uint64_t t_ns)
{
    if (in_main_slice_ || in_routine()) return "a seek is served only between slices";
    if (finished()) return "the run has ended; it is not rewound after its end";
    const uint64_t now = clock_->now();
    if (t_ns >= now) {
        control_.run_until_now(t_ns);
        return "";
    }
    const Moment *m = history_.at_or_before(t_ns);
    if (!m) return "the history holds no moment at or before " + seconds_text(t_ns) + " s";
    // A copy, which shares the pages, so that it does not hang on a pointer into the history while
    // the run is being rewound.
    const Moment moment = *m;
    if (std::string err = rewind_to(moment); !err.empty()) return err;
    if (t_ns > moment.time_ns) control_.run_until_now(t_ns);
    else control_.pause_now();
    return "";
}

std::string Sim::rewind_to(const Moment &moment)
{
    // The inputs of this branch past the moment are given again.
    std::vector<Control::Input> inputs = control_.inputs();
    // Inputs already given and those still waiting are joined before the restore, which loads the
    // control's state anew.
    inputs.insert(inputs.end(), control_.future_inputs().begin(), control_.future_inputs().end());
    if (std::string err = restore(moment, StateUse::Rewind); !err.empty()) return err;
    // After the restore, inputs() holds those the moment already knew, and the rest is to be given
    // again. With 3 given, 2 waiting and 1 known to the moment, the last 4 are replayed. The
    // minimum yields an empty list if the moment knows more.
    std::vector<Control::Input> future(inputs.begin() + long(std::min(inputs.size(), control_.inputs().size())), inputs.end());
    control_.replay_future(std::move(future));
    return "";
}

// Only describes the trip: run() carries it out once the slice is closed. An empty string means
// accepted. At a count of 5000 the target is 4999.
std::string Sim::reverse_step()
{
    if (in_routine()) return "the per-frame routine is not stepped backwards";
    const uint64_t n = machine_.instructions();
    if (!history_on_ || history_.empty()) return "no history is kept";
    travel_ = {};
    travel_.requested = true;
    travel_.mode = Travel::To;
    // The test for 0 comes first because n - 1 would wrap round. If no moment lies early enough,
    // the trip goes to the start of the history and says so.
    if (n == 0 || !history_.before_count(n - 1)) {
        travel_.target = history_.earliest()->instructions;
        travel_.history_begin = true;
    } else {
        travel_.target = n - 1;
        travel_.stop = {DebugStop::Step};
    }
    return "";
}

// The guest cannot run backwards, so an earlier stretch is run again up to the present count and
// its stops are noted; the last of them is where the debugger lands.
std::string Sim::reverse_continue()
{
    if (in_routine()) return "the per-frame routine is not run backwards";
    if (!history_on_ || history_.empty()) return "no history is kept";
    travel_ = {};
    travel_.requested = true;
    travel_.mode = Travel::Scan;
    travel_.target = machine_.instructions();
    return "";
}

std::string Sim::travel_to_time(uint64_t t_ns)
{
    if (in_routine()) return "not from inside the per-frame routine";
    if (t_ns < clock_->now() && (!history_on_ || !history_.at_or_before(t_ns))) {
        return "the history holds no moment at or before " + seconds_text(t_ns) + " s";
    }
    travel_ = {};
    // A time ahead needs no rewind: the run simply goes on, and travel() recognises the arrival at
    // a boundary between slices.
    travel_.requested = t_ns < clock_->now();
    travel_.mode = Travel::Time;
    travel_.target = t_ns;
    travel_.stop = {DebugStop::Breakpoint};
    return "";
}

// Called between slices. A fresh request first rewinds; then the position is compared with the
// target, to finish the trip, start its next leg, or let the slices run on.
void Sim::travel()
{
    if (travel_.requested) {
        travel_.requested = false;
        // A scan needs a moment below its target, or there would be nothing to run again; the
        // minimum keeps a target of 0 from wrapping round.
        const uint64_t to = travel_.mode == Travel::To ? travel_.target : travel_.target - std::min<uint64_t>(travel_.target, 1);
        const Moment *m = travel_.mode == Travel::Time ? history_.at_or_before(travel_.target) : history_.before_count(to);
        if (!m) m = history_.earliest();
        const Moment moment = *m;
        travel_.scan_from = moment.instructions;
        travel_.hits.clear();
        if (rewind_to(moment) != "") {
            travel_.mode = Travel::None;
            return;
        }
    }
    const uint64_t n = machine_.instructions();
    // A stretch has been scanned to its end. If it ran from 8000 to 9500 with stops at 8200 and
    // 9100, the trip goes to 9100. Without stops, the next stretch ends at 8000, so the two meet
    // without a gap.
    if (travel_.mode == Travel::Scan && n >= travel_.target) {
        if (!travel_.hits.empty()) {
            // The last stop before the point: go there and report it.
            auto [count, stop] = travel_.hits.back();
            travel_.mode = Travel::To;
            travel_.target = count;
            travel_.stop = stop;
        } else if (travel_.scan_from <= history_.earliest()->instructions) {
            travel_.mode = Travel::To;
            travel_.target = travel_.scan_from;
            travel_.history_begin = true;
        } else {
            travel_.target = travel_.scan_from; // one moment further back
        }
        travel_.requested = true;
        // Rewinds for the new target at once. If that target is the restored moment itself, the
        // check below notices it in the same call.
        travel();
        return;
    }
    if ((travel_.mode == Travel::To && n >= travel_.target) ||
        (travel_.mode == Travel::Time && clock_->now() >= travel_.target)) {
        travel_.mode = Travel::None;
        DebugStop stop = travel_.stop;
        // At the start of the history no breakpoint was hit, so the stop is reported as a step.
        stop.kind = travel_.history_begin ? DebugStop::Step : stop.kind;
        stop.pc = machine_.reg(UC_ARM_REG_PC);
        // Kept until the next debug stop of the main slice, where run() hands it to the debugger.
        arrival_ = Halt{stop, Outcome::Running, "", travel_.history_begin};
        machine_.stop_for_debugger(stop);
    }
}

// Returns true just when this stop is the end of the trip and is to be shown. During a scan it
// takes notes; on the way to a target it also switches to single steps when the target is near.
bool Sim::travel_stop(const Stop &s)
{
    if (s.kind != StopKind::Debug) return false;
    const DebugStop &d = machine_.debug_stop();
    const uint64_t n = machine_.instructions();
    if (travel_.mode == Travel::Scan) {
        // Stops from stepping do not count as places to return to. One at the target count is left
        // out, as the debugger would otherwise land where it started.
        if ((d.kind == DebugStop::Breakpoint || d.kind == DebugStop::Watch) && n < travel_.target) travel_.hits.emplace_back(n, d);
        return false;
    }
    if (travel_.mode != Travel::To) return false; // Time: only at boundaries
    if (n >= travel_.target) {
        travel_.mode = Travel::None;
        arrival_ = Halt{travel_.stop, Outcome::Running, "", travel_.history_begin};
        arrival_->stop.pc = d.pc;
        return true;
    }
    if (n + kApproach >= travel_.target && !in_routine()) machine_.set_stepping(true);
    return false;
}

} // namespace robosim
