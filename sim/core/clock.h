// Virtual time. Nothing here reads the wall clock: time passes by executed
// instructions (one a cycle at the processor's clock rate, or the timing
// model's estimated cycles with --timing cycles), by a fixed
// amount of firmware work per service call, and by sleeping. Device models
// schedule events on it (the next camera frame, a sample block, an
// acknowledgement); the run delivers them between slices of the main
// program. The timers and the sleep service live here too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "sim/core/sim.h"

namespace robosim {

class Clock : public Device {
public:
    struct Settings {
        uint64_t cpu_hz = 192000000;      // ticks (instructions or cycles) per virtual second
        uint64_t sleep_unit_ns = 6250000; // one ZOPI_Sleep unit: Sleep(100) asks for 16, about 100 ms
        uint64_t timer_tick_ns = 1000000; // one count of timers 0, 1 and 2
        uint64_t service_ns = 10000;      // firmware time spent in every service call
    } settings;

    explicit Clock(Sim &sim);
    const char *name() const override { return "clock"; }
    void add_options(Options &o) override;
    std::string start() override;
    void summarize(Summary &out) const override;

    uint64_t now() const; // virtual nanoseconds since the start of the run
    // Time passes without instructions, up to kEndOfTime at most; sleep_to
    // counts it as time asleep.
    void advance_to(uint64_t t_ns);
    void sleep_to(uint64_t t_ns);
    void add_service_cost();
    // Ticks (Machine::ticks(): instructions, or cycles) to run before
    // virtual time t is reached (at least 1).
    uint64_t ticks_until(uint64_t t_ns) const;
    uint64_t slept_ns() const { return slept_; }

    using EventId = uint64_t;
    // Runs fn once the clock has reached t (between slices of the main
    // program, or while it waits). A quiet event is one that nothing sees
    // at its own time: while the main program sleeps the clock may pass it
    // and run it late, once, so fn must catch up to now(). Skipping time
    // then costs only the events that something observes.
    EventId schedule(uint64_t t_ns, std::function<void()> fn, bool quiet = false);
    // The same as data, so that a snapshot can hold it: the owner's
    // timed(tag, arg) gives the function, now and after a load.
    EventId schedule(uint64_t t_ns, Device &owner, uint32_t tag, uint64_t arg = 0, bool quiet = false);
    void cancel(EventId id);
    std::optional<uint64_t> next_event() const;
    std::optional<uint64_t> next_loud_event() const; // the earliest that is not quiet
    // Runs the earliest event that is due; false when none is.
    bool run_due();
    uint64_t events_run() const { return events_run_; }

    void save(StateWriter &w) const override;
    void load(StateReader &r) override;

private:
    uint64_t offset_ns_ = 0; // time that passed without instructions: sleeps, firmware work
    uint64_t slept_ = 0;
    uint64_t timer_base_[3] = {0, 0, 0};
    EventId next_id_ = 1;
    uint64_t events_run_ = 0;
    struct Event {
        std::function<void()> fn;
        bool quiet;
        Device *owner = nullptr; // null: a bare function, which no snapshot can hold
        uint32_t tag = 0;
        uint64_t arg = 0;
    };
    std::map<std::pair<uint64_t, EventId>, Event> events_;
};

// Virtual time never passes this (about 146 years): sums of times stay far
// from overflowing, and a run without a time budget still ends.
constexpr uint64_t kEndOfTime = uint64_t(1) << 62;

// a * b, or UINT64_MAX when that does not fit.
uint64_t saturating_mul(uint64_t a, uint64_t b);

} // namespace robosim
