// The simulator: the processor, the service dispatcher, the virtual clock
// and the device models of the robot, and the run that ties them together.
//
// Adding a device model: write a class derived from Device in its own file
// (sim/<device>.h/.cpp), register its services in its constructor with
// sim.services().handle("ZOPI_...", ...), its options in add_options(), its
// memory in start() (machine().map_mmio / map_ram / allocate), and add one
// line to sim/device_list.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "sim/core/control.h"
#include "sim/core/front_end.h"
#include "sim/core/history.h"
#include "sim/core/machine.h"
#include "sim/core/moment.h"
#include "sim/core/options.h"
#include "sim/core/readout.h"
#include "sim/core/services.h"
#include "sim/core/state.h"
#include "sim/core/trace.h"

namespace robosim {

class Sim;
class Clock;

class Device {
public:
    explicit Device(Sim &sim) : sim_(sim) {}
    virtual ~Device() = default;
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    virtual const char *name() const = 0;
    // Options of this device, bound to its settings. Called once, after
    // every device has been constructed.
    virtual void add_options(Options &) {}
    // The image is placed and the settings are final: map memory, check
    // settings, prepare the run. Returns "" or an error that refuses the run.
    virtual std::string start() { return ""; }
    // The run has ended: write outputs.
    virtual void finish() {}
    virtual void summarize(Summary &) const {}

    // ---- What the control interface asks of the devices, without naming them.
    // Its part of what front ends are shown (motors, keys, frames, ...).
    virtual void show(Control::Snapshot &) const {}
    // An input a front end or a replay gives (keys, radio decisions): applied
    // at virtual time now by the device that owns it, which answers true and
    // fills in what the input left to it (a press's default length).
    virtual bool take(Control::Input &, uint64_t /*now*/) { return false; }
    // The device that paces camera frames answers the virtual time of the
    // n-th frame after now (n >= 1).
    virtual std::optional<uint64_t> frame_after(uint64_t /*now*/, uint64_t /*n*/) const { return std::nullopt; }

    // ---- Time travel: the device's whole state, written out and read back
    // between slices, in the same order. What the settings decide is not
    // written: a state is read only into a run with the same settings.
    virtual void save(StateWriter &) const = 0;
    virtual void load(StateReader &) = 0;
    // Re-creates a timed event this device scheduled with a tag
    // (Clock::schedule), after a load.
    virtual std::function<void()> timed(uint32_t /*tag*/, uint64_t /*arg*/) { return {}; }

protected:
    Sim &sim_;
};

// How a run or a routine call ended. The values are the exit statuses of
// robosim; 0 is a clean exit through the exit service.
enum class Outcome : int {
    Running = -1,
    Exited = 0,            // the image called ZOPI_Exit
    Returned = 1,          // a routine called by symbol returned (calls only)
    Usage = 2,             // bad command line
    ImageRefused = 3,      // not a program image for the robot
    OutputFailed = 4,      // an output file could not be written (the run itself may have ended well)
    Unmapped = 10,         // read or write where nothing is mapped
    Undefined = 11,        // undefined instruction
    JumpOutside = 12,      // jump outside the image's code
    StackOverflow = 13,    // a stack ran into its guard region
    Exception = 14,        // another processor exception
    BadPointer = 15,       // a service was handed memory that is not guest RAM
    UnknownTrap = 16,      // a trap number that is not 0xF0 or 0xF1
    InstructionBudget = 20,
    TimeBudget = 21,
    RoutineBudget = 22,    // a per-frame routine or called routine did not return in time
    Killed = 23,           // the debugger ended the run (kill)
    Interrupted = 24,      // stopped by a signal; robosim exits with 128 + the signal's number
    Internal = 30,         // the simulator failed
};
const char *outcome_name(Outcome o);

struct RunResult {
    Outcome outcome = Outcome::Running;
    std::string message; // one line: what happened, pc and nearest symbol
    uint32_t pc = 0;
    uint64_t instructions = 0;
    uint64_t time_ns = 0;
    int signal = 0; // for Interrupted
    int status() const { return outcome == Outcome::Interrupted ? 128 + signal : int(outcome); }
};

struct CallOptions {
    uint32_t sp = 0x007FFFF0;      // the routine's stack pointer (8-byte aligned)
    uint64_t budget = 100000000;   // instructions before the call counts as runaway
    // false: run without the counting hook (for speed measurements only):
    // no instruction count, no budget, no virtual time for the instructions.
    bool count = true;
};

struct CallResult {
    Outcome outcome = Outcome::Running; // Returned when the routine returned
    uint32_t r0 = 0;
    uint64_t instructions = 0; // exact
    uint32_t sp = 0;           // stack pointer after the return
    std::string message;
    uint32_t pc = 0;           // where it stopped: the fault's pc when it faulted
    uint64_t cycles = 0;       // estimated, while blocks are observed (else 0)
    bool returned() const { return outcome == Outcome::Returned; }
};

struct Settings {
    uint64_t max_time_ns = 60000000000ull; // virtual-time budget of a run; 0: none
    std::string time_budget_why;           // what set the budget, when a front end did
    uint64_t max_instructions = 0;         // 0: no instruction budget
    uint64_t routine_budget = 20000000;    // instructions of one per-frame routine call; 0: none
    uint32_t stack_size = kDefaultStackSize;
    std::string trace_path;
    Trace::FileSettings trace_file;
    bool quiet = false;
    bool profile = false;
    bool check_alignment = false;
    std::string image_name; // the image as the trace names it, when not its path (a replay's)
    // --timing: what virtual time counts, and whether cycles are estimated.
    enum class Timing { Instructions, Estimate, Cycles } timing = Timing::Instructions;
    CacheSettings caches; // --caches and its sizes
};

// Adds the device models of the robot to a fresh simulator (sim/device_list.cpp,
// beside main: the core does not name them).
void add_devices(Sim &sim);
using DeviceList = void (*)(Sim &);

class Sim {
public:
    // The list is named where a Sim is built, not in the core.
    explicit Sim(DeviceList devices = add_devices);
    ~Sim();
    Sim(const Sim &) = delete;
    Sim &operator=(const Sim &) = delete;

    Settings &settings() { return settings_; }
    Options &options() { return options_; }
    // Options as on the command line, e.g. {"--card", dir}; "" or an error.
    std::string configure(const std::vector<std::string> &args);

    // Reads and places the image and starts the devices. "" or an error;
    // kind tells a refused image from a setting that does not fit.
    std::string load(const std::string &path, Outcome *kind = nullptr);
    bool loaded() const { return machine_.loaded(); }

    // Runs the image from its entry until it exits, faults or runs out of
    // budget. Once per simulator.
    RunResult run();

    // Runs one guest routine by symbol (or address) with up to four argument
    // words in r0-r3 (more go on the stack) and returns r0 and the exact
    // instruction count. Services are served as in a run; no frames are
    // delivered during the call.
    CallResult call(std::string_view symbol, const std::vector<uint32_t> &args = {}, const CallOptions &opts = {});
    CallResult call_at(uint32_t address, const std::vector<uint32_t> &args = {}, const CallOptions &opts = {});
    std::optional<uint32_t> symbol(std::string_view name) const;

    // ---- For device models --------------------------------------------------
    Machine &machine() { return machine_; }
    GuestMemory &memory() { return machine_.memory(); }
    Services &services() { return services_; }
    Trace &trace() { return trace_; }
    Clock &clock() { return *clock_; }
    // The run's control interface for front ends (sim/core/control.h).
    Control &control() { return control_; }
    // What front ends read of the run, filled in by the devices (sim/core/readout.h).
    Readout &readout() { return readout_; }
    template <class D> D &device()
    {
        for (auto &d : devices_) {
            if (auto *p = dynamic_cast<D *>(d.get())) return *p;
        }
        throw std::logic_error(std::string("no device model ") + typeid(D).name());
    }
    const std::vector<std::unique_ptr<Device>> &devices() const { return devices_; }
    // A front end built with this run (sim/core/front_end.h): its start and
    // finish follow the devices', in the order added.
    void add_front_end(FrontEnd &f) { front_ends_.push_back(&f); }
    const std::vector<FrontEnd *> &front_ends() const { return front_ends_; }
    template <class D, class... A> D &add(A &&...args)
    {
        devices_.push_back(std::make_unique<D>(*this, std::forward<A>(args)...));
        return static_cast<D &>(*devices_.back());
    }

    // Something the model cannot do as the robot would, a setting that does
    // not fit, or a refusal: reported on standard error (unless quiet) and
    // in the trace. Each kind (the source, or the key of warn_once up to its
    // first ':') is printed the first few times, then only counted.
    void warn(std::string_view source, const std::string &message);
    void warn_once(const std::string &key, std::string_view source, const std::string &message);
    // The first warnings' texts (bounded), and how many there were.
    const std::vector<std::string> &warnings() const { return warnings_; }
    // With --check-alignment: hears each unaligned access report (once per pc).
    void on_unaligned(std::function<void(const std::string &)> fn) { unaligned_observers_.push_back(std::move(fn)); }
    uint64_t warning_count() const { return warning_count_; }
    static constexpr int kPrintedPerKind = 3;

    // A use of the API that fails silently on the robot (a file that did
    // not open, drawing never shown, ...): its own channel, apart from the
    // warnings. The first of each kind is printed with the virtual time and
    // the caller's pc and symbol; every one is traced and counted in the
    // summary. `kind` is a short phrase ("file open failed"); `caller` the
    // return address of the call that did it (the call is reported), and
    // misuse_at names the code itself (a routine that took too long).
    void misuse(const std::string &kind, const std::string &message, uint32_t caller);
    void misuse_at(const std::string &kind, const std::string &message, uint32_t pc);
    // Where a report points: the code itself, and when that is the runtime's,
    // the application's call that led there (the first call in progress from
    // outside the runtime and its C library). Taken when the report arises;
    // a report made later (at the end, at a Show) carries one taken then.
    struct Site {
        uint32_t pc = 0;
        uint32_t app = 0; // the application's call instruction, or 0
    };
    Site site(uint32_t pc) const;
    Site call_site(uint32_t caller) const { return site(caller >= 4 ? caller - 4 : caller); }
    void misuse(const std::string &kind, const std::string &message, const Site &site);
    // "pc ... (sym, file:line)" of the application's call, then ", inside "
    // the runtime's frame; only the latter when no application call is known.
    std::string where(const Site &site) const;
    // The return addresses of the calls in progress, innermost first, from
    // the machine's registers now (a service's stub is looked through).
    std::vector<uint32_t> calls() const;
    struct Misuse {
        uint64_t count = 0;
        std::string first; // the printed line, without "robosim: misuse: "
    };
    const std::map<std::string, Misuse> &misuses() const { return misuses_; }
    // Who asked: the return address of the service being served (its stub's
    // caller), or the pc when no service is being served.
    uint32_t caller() const;

    // What the misuse reports look at in the runtime, by its symbols: a
    // routine's entry (false when the image has no such routine; lr() is
    // then its caller), its return (from an entry: fn gets r0 once the
    // routine is back at its caller), and a global word.
    bool on_routine(std::string_view name, std::function<void()> at_entry);
    void on_return(std::function<void(uint32_t r0)> fn);
    uint32_t lr() const { return machine_.reg(UC_ARM_REG_LR) & ~1u; }
    std::optional<uint32_t> global32(std::string_view name) const;

    // Ends the run (or the current call) from inside a service or hook; the
    // message gets the pc and symbol appended unless add_where is false.
    void end_run(Outcome outcome, const std::string &what, uint32_t pc, bool add_where = true);
    // The main program waits until virtual time t (sleep); events due in
    // the meantime run. Inside a routine the time just passes.
    void wait_until(uint64_t t_ns);
    // True while a per-frame routine or a called routine runs.
    bool in_routine() const { return routine_depth_ > 0; }
    // Runs a guest routine between two slices of the main program, as an
    // interrupt would, on the given stack. A fault or a runaway ends the run.
    CallResult interrupt(uint32_t address, const std::vector<uint32_t> &args, uint32_t sp, const std::string &what);
    // The clock calls this when an event is scheduled, so that a running
    // slice stops in time for it.
    void event_scheduled(uint64_t t_ns);
    // The clock calls this when time passed without instructions.
    void time_passed();

    // An output (trace, timeline, audio, pictures) could not be written:
    // robosim then exits with OutputFailed.
    void output_failed(const std::string &what);
    const std::vector<std::string> &output_errors() const { return output_errors_; }
    // A debugger's stop: the machine stopped at an instruction (breakpoint,
    // step, watchpoint, interrupt) or the guest faulted (outcome and message
    // say how; the run ends that way once the handler returns).
    struct Halt {
        DebugStop stop;
        Outcome fault = Outcome::Running;
        std::string message;
        bool history_begin = false; // going back reached the start of the history
    };
    // Called on the run thread at every halt, with the machine stopped and
    // virtual time standing still; the run goes on when it returns.
    void on_halt(std::function<void(const Halt &)> handler) { halt_ = std::move(handler); }

    // ---- Time travel ------------------------------------------------------------
    // A moment can be taken now: between slices, with no routine's return
    // awaited and no front end's timed step (a scenario's) pending.
    bool capturable() const;
    // The run's whole state now. Pages equal to those of `previous` are
    // shared with it; for_file makes it hold the card folder whole.
    Moment capture(const Moment *previous = nullptr, bool for_file = false);
    // Puts the run back to a moment of a run with the same image and
    // settings, between slices. "" or why not (the run is then unusable).
    std::string restore(const Moment &m, StateUse use);
    // Before run(): the run goes on from a saved moment instead of the entry.
    std::string resume(const Moment &m);
    // Moments every --snapshot-every into the history from now on (a front
    // end that rewinds asks for it; --history asks too).
    void keep_history() { history_on_ = true; }
    bool keeping_history() const { return history_on_; }
    History &history() { return history_; }
    const History &history() const { return history_; }
    // On the run thread between slices (a front end's request): back or
    // forward to virtual time t and paused there; the inputs the run had
    // past that moment are given again until a new one forks. "" or why not.
    std::string seek(uint64_t t_ns);
    // From a debugger's halt in the main program: back one instruction, or
    // to the last breakpoint or watchpoint hit before now (the start of the
    // history when there is none). Once the halt handler returns, the run
    // goes on from the nearest earlier moment and halts again exactly
    // there. "" or why not.
    std::string reverse_step();
    std::string reverse_continue();
    // The same for a virtual time: the trip starts when the debugger
    // resumes, and halts at the first slice boundary at or after t.
    std::string travel_to_time(uint64_t t_ns);
    // Runs fn at every slice boundary, just before the control interface's turn.
    void at_boundary(std::function<void()> fn) { boundary_hooks_.push_back(std::move(fn)); }

    bool finished() const { return result_.outcome != Outcome::Running; }
    // True once something has ended the run (or the current call).
    bool stopping() const { return pending_.has_value() || finished(); }
    const RunResult &result() const { return result_; }
    // "pc 0x00200140 (Run+0x1c)", with "demo_app/app.cpp:42" after the
    // symbol when the image carries debug information.
    std::string where(uint32_t pc) const;
    // The same, followed by the caller (the routine lr returns into) when
    // the image carries debug information: for fault lines and misuse.
    std::string where_and_caller(uint32_t pc) const;
    void summarize(Summary &out) const;
    void print_summary(std::ostream &out) const;
    // An output that needs every block seen (the profiler, coverage) asks
    // for it before the run; it also estimates cycles.
    void observe_blocks() { observe_wanted_ = true; }

private:
    bool observe_wanted_ = false;
    void add_core_options();
    CallResult run_routine(uint32_t address, const std::vector<uint32_t> &args, uint32_t sp, uint64_t budget,
                           bool count = true);
    void finish_run(Outcome o, const std::string &what, uint32_t pc);
    uint64_t time_limit() const; // the time budget, or the end of time
    void set_limits(uint64_t ticks, uint64_t floor);
    std::string time_budget_message(uint32_t pc, bool asleep) const;
    uint32_t resume_pc() const;
    void halt(const Halt &h);

    Settings settings_;
    Options options_;
    Machine machine_;
    Trace trace_;
    Control control_;
    Readout readout_;
    Services services_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<FrontEnd *> front_ends_;
    Clock *clock_ = nullptr;
    RunResult result_;
    bool ran_ = false;
    int routine_depth_ = 0;
    std::optional<RunResult> pending_; // set by end_run until the slice returns
    uint64_t wake_ = 0;
    bool waiting_ = false;
    bool in_main_slice_ = false;
    uint64_t slice_deadline_ = UINT64_MAX; // next event or the time budget
    uint64_t main_instructions_ = 0, routine_instructions_ = 0;
    std::vector<std::string> warnings_;
    std::vector<std::function<void(const std::string &)>> unaligned_observers_;
    uint64_t warning_count_ = 0;
    std::map<std::string, uint64_t> warning_kinds_; // kind -> warnings of it
    std::set<std::string> warned_;
    std::map<std::string, Misuse> misuses_;
    std::vector<std::string> output_errors_;
    bool check_signal();
    void report_misuse(const std::string &kind, const std::string &message, const Site &site, const char *how);
    std::function<void(const Halt &)> halt_;

    void take_history();
    // Going back for a debugger: to an exact instruction count, or scanning
    // forward from a moment for the debugger's stops before a count.
    struct Travel {
        enum Mode { None, To, Scan, Time } mode = None;
        bool requested = false; // asked at a halt: the slice is left, then the trip begins
        uint64_t target = 0;    // To: the count to halt at; Scan: the count to scan up to
        DebugStop stop;         // To: the stop to report on arrival
        bool history_begin = false;
        std::vector<std::pair<uint64_t, DebugStop>> hits; // Scan: stops seen before target
        uint64_t scan_from = 0; // Scan: the moment's count the scan started at
    } travel_;
    void travel();                  // at a boundary: the next leg of the trip
    bool travel_stop(const Stop &s); // a debugger's stop during a trip: true when it is the arrival
    std::string rewind_to(const Moment &m);
    std::optional<Halt> arrival_; // the halt a trip ends with
    void save_run(StateWriter &w) const;
    void load_run(StateReader &r);
    History history_;
    // The main RAM's pages as of the last capture or restore: a page no one
    // wrote since still holds these bytes, and is not compared again.
    std::vector<std::shared_ptr<const Moment::Page>> in_ram_;
    bool ram_holds(size_t page, const std::shared_ptr<const Moment::Page> &p) const;
    void remember_ram(const Moment &m);
    bool history_on_ = false;
    uint64_t next_moment_ns_ = 0;
    bool resumed_ = false;
    std::set<int> returns_; // block watches of on_return not yet fired
    std::vector<std::function<void()>> boundary_hooks_;
};

} // namespace robosim
