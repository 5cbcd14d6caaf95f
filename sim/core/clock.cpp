#include "sim/core/clock.h"

#include <algorithm>

namespace robosim {

namespace {
constexpr uint64_t kSecond = 1000000000ull;
}

uint64_t saturating_mul(uint64_t a, uint64_t b)
{
    unsigned __int128 p = (unsigned __int128)a * b;
    return p > UINT64_MAX ? UINT64_MAX : uint64_t(p);
}

Clock::Clock(Sim &sim) : Device(sim)
{
    Services &s = sim.services();
    s.handle("ZOPI_Sleep", [this](ServiceCall &c) {
        uint64_t d = std::min(saturating_mul(c.w[0], settings.sleep_unit_ns), kEndOfTime);
        c.note("ns", int64_t(d));
        sim_.wait_until(std::min(now() + d, kEndOfTime));
    });
    const char *resets[3] = {"ZOPI_ResetTimer0", "ZOPI_ResetTimer1", "ZOPI_ResetTimer2"};
    const char *reads[3] = {"ZOPI_GetTimer0", "ZOPI_GetTimer1", "ZOPI_GetTimer2"};
    for (int i = 0; i < 3; i++) {
        s.handle(resets[i], [this, i](ServiceCall &) { timer_base_[i] = now(); });
        // The count runs on from the last reset and wraps at 32 bits.
        s.handle(reads[i], [this, i](ServiceCall &c) {
            c.set_result(int64_t(uint32_t((now() - timer_base_[i]) / settings.timer_tick_ns)));
        });
    }
}

void Clock::add_options(Options &o)
{
    o.group("Virtual time");
    o.number("cpu-hz", "HZ",
             "the processor's clock: guest instructions per virtual second (cycles with --timing cycles), "
             "1000 to 10000000000 (default 192000000)",
             settings.cpu_hz);
    o.duration("sleep-unit",
               "length of one firmware sleep unit, at most 1s; Sleep(100) asks for 16 of them (default 6.25ms)",
               settings.sleep_unit_ns, kSecond);
    o.duration("timer-tick", "one count of the firmware timers, at most 1s (default 1ms)", settings.timer_tick_ns,
               kSecond);
    o.duration("service-time", "firmware time each service call takes, at most 1s (default 10us)",
               settings.service_ns, kSecond);
}

std::string Clock::start()
{
    if (settings.cpu_hz < 1000 || settings.cpu_hz > 10000000000ull) return "--cpu-hz takes 1000 to 10000000000";
    if (settings.timer_tick_ns == 0) return "--timer-tick must be longer than 0";
    // ReadTimer keeps 16 bits: a count past them is cut without a word.
    sim_.on_routine("ReadTimer", [this] {
        const uint64_t count = (now() - timer_base_[2]) / settings.timer_tick_ns;
        if (count > 0xFFFF) {
            sim_.misuse("timer reading wrapped",
                        "ReadTimer gives " + std::to_string(count & 0xFFFF) + " for a count of " + grouped(count) +
                            " since ResetTimer: it keeps 16 bits (ReadTimerLong and GetMilliseconds keep 32)",
                        sim_.lr());
        }
    });
    // The runtime turns counts into milliseconds at the robot's 1 ms tick.
    if (settings.timer_tick_ns != 1000000) {
        sim_.on_routine("GetMilliseconds", [this] {
            sim_.warn_once("timer-tick-ms", "clock",
                           "GetMilliseconds counts the timer's counts as milliseconds, but --timer-tick makes a count " +
                               format_duration(settings.timer_tick_ns));
        });
    }
    return "";
}

void Clock::summarize(Summary &out) const
{
    std::string text = seconds_text(now()) + " s";
    if (slept_) text += " (" + seconds_text(slept_) + " s asleep)";
    out.add("virtual time", text);
}

uint64_t Clock::now() const
{
    unsigned __int128 busy = (unsigned __int128)sim_.machine().ticks() * 1000000000u / settings.cpu_hz;
    return offset_ns_ + uint64_t(busy);
}

void Clock::advance_to(uint64_t t_ns)
{
    uint64_t n = now();
    t_ns = std::min(t_ns, kEndOfTime);
    if (t_ns > n) offset_ns_ += t_ns - n;
}

void Clock::sleep_to(uint64_t t_ns)
{
    uint64_t before = now();
    advance_to(t_ns);
    slept_ += now() - before;
}

void Clock::add_service_cost()
{
    offset_ns_ += std::min(settings.service_ns, kEndOfTime - std::min(offset_ns_, kEndOfTime));
    sim_.time_passed();
}

uint64_t Clock::ticks_until(uint64_t t_ns) const
{
    uint64_t n = now();
    if (t_ns <= n) return 1;
    unsigned __int128 need = ((unsigned __int128)(t_ns - n) * settings.cpu_hz + 999999999u) / 1000000000u;
    if (need > UINT64_MAX / 2) return UINT64_MAX / 2;
    return need ? uint64_t(need) : 1;
}

Clock::EventId Clock::schedule(uint64_t t_ns, std::function<void()> fn, bool quiet)
{
    EventId id = next_id_++;
    events_.emplace(std::make_pair(t_ns, id), Event{std::move(fn), quiet});
    sim_.event_scheduled(t_ns);
    return id;
}

Clock::EventId Clock::schedule(uint64_t t_ns, Device &owner, uint32_t tag, uint64_t arg, bool quiet)
{
    EventId id = next_id_++;
    events_.emplace(std::make_pair(t_ns, id), Event{owner.timed(tag, arg), quiet, &owner, tag, arg});
    sim_.event_scheduled(t_ns);
    return id;
}

void Clock::cancel(EventId id)
{
    for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (it->first.second == id) {
            events_.erase(it);
            return;
        }
    }
}

std::optional<uint64_t> Clock::next_event() const
{
    if (events_.empty()) return std::nullopt;
    return events_.begin()->first.first;
}

std::optional<uint64_t> Clock::next_loud_event() const
{
    // Quiet events are few (one per device that has them), so this stays short.
    for (const auto &[key, e] : events_) {
        if (!e.quiet) return key.first;
    }
    return std::nullopt;
}

bool Clock::run_due()
{
    if (events_.empty() || events_.begin()->first.first > now()) return false;
    auto node = events_.extract(events_.begin());
    events_run_++;
    node.mapped().fn();
    return true;
}

void Clock::save(StateWriter &w) const
{
    w.u64(offset_ns_);
    w.u64(slept_);
    for (uint64_t b : timer_base_) w.u64(b);
    w.u64(next_id_);
    w.u64(events_run_);
    const auto &devices = sim_.devices();
    w.u64(events_.size());
    for (const auto &[key, e] : events_) {
        size_t owner = 0;
        while (owner < devices.size() && devices[owner].get() != e.owner) owner++;
        if (owner == devices.size()) throw std::logic_error("a timed event without an owner cannot be saved");
        w.u64(key.first);
        w.u64(key.second);
        w.flag(e.quiet);
        w.u64(owner);
        w.u32(e.tag);
        w.u64(e.arg);
    }
}

void Clock::load(StateReader &r)
{
    offset_ns_ = r.u64();
    slept_ = r.u64();
    for (uint64_t &b : timer_base_) b = r.u64();
    next_id_ = r.u64();
    events_run_ = r.u64();
    events_.clear();
    const auto &devices = sim_.devices();
    for (uint64_t n = r.count(37); n > 0 && !r.failed(); n--) {
        uint64_t t = r.u64(), id = r.u64();
        bool quiet = r.flag();
        uint64_t owner = r.u64();
        uint32_t tag = r.u32();
        uint64_t arg = r.u64();
        if (owner >= devices.size()) return r.fail();
        Device &d = *devices[size_t(owner)];
        Event e{d.timed(tag, arg), quiet, &d, tag, arg};
        if (!e.fn) return r.fail();
        events_.emplace(std::make_pair(t, id), std::move(e));
    }
}

} // namespace robosim
