/*
 * Keeps the simulation's virtual time, which is the guest instructions run, converted to
 * nanoseconds, plus an offset that sleeps, jumps and service costs push forward. The constructor
 * registers the firmware's sleep and timer calls, which read that time through now(). Callbacks
 * wait in a queue ordered by due time, and run_due takes them from its front. The settings must
 * pass start() before time is read, since two of them are divisors.
 */
#include "sim/clock.h"

namespace robosim {

uint64_t saturating_mul(uint64_t a, uint64_t b)
{
    unsigned __int128 p = (unsigned __int128)a * b;
    return p > UINT64_MAX ? UINT64_MAX : uint64_t(p);
}

Clock::Clock(Sim &sim) : Device(sim)
{
    Services &s = sim.services();
    s.handle("ZOPI_Sleep", [this](ServiceCall &c) {
        uint64_t d = saturating_mul(c.w[0], settings.sleep_unit_ns);
        uint64_t t = now();
        // Clamped so that a huge sleep ends at the last representable time instead of wrapping
        // into the past.
        uint64_t wake = d > UINT64_MAX - t ? UINT64_MAX : t + d;
        slept_ += wake - t;
        c.note("ns", int64_t(std::min<uint64_t>(d, INT64_MAX)));
        sim_.wait_until(wake);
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
    o.number("cpu-hz", "HZ", "guest instructions per virtual second (default 192000000)", settings.cpu_hz);
    o.duration("sleep-unit", "length of one firmware sleep unit; Sleep(100) asks for 16 of them (default 6.25ms)",
               settings.sleep_unit_ns);
    o.duration("timer-tick", "one count of the firmware timers (default 1ms)", settings.timer_tick_ns);
    o.duration("service-time", "firmware time each service call takes (default 10us)", settings.service_ns);
}

std::string Clock::start()
{
    if (settings.cpu_hz == 0) return "--cpu-hz must be at least 1";
    if (settings.timer_tick_ns == 0) return "--timer-tick must be longer than 0";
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
    // In 64 bits the product would overflow after about 96 virtual seconds at 192000000 Hz.
    unsigned __int128 busy = (unsigned __int128)sim_.machine().instructions() * 1000000000u / settings.cpu_hz;
    return offset_ns_ + uint64_t(busy);
}

void Clock::advance_to(uint64_t t_ns)
{
    uint64_t n = now();
    // Time never moves back: a target already passed changes nothing.
    if (t_ns > n) offset_ns_ += t_ns - n;
}

void Clock::add_service_cost()
{
    offset_ns_ += settings.service_ns;
    sim_.time_passed();
}

uint64_t Clock::instructions_until(uint64_t t_ns) const
{
    uint64_t n = now();
    if (t_ns <= n) return 1;
    // Rounded up so that running this many instructions really reaches t_ns: at 192000000 Hz, 1000
    // ns needs 192, and 1 ns needs 1 rather than 0.
    unsigned __int128 need = ((unsigned __int128)(t_ns - n) * settings.cpu_hz + 999999999u) / 1000000000u;
    if (need > UINT64_MAX / 2) return UINT64_MAX / 2;
    return need ? uint64_t(need) : 1;
}

Clock::EventId Clock::schedule(uint64_t t_ns, std::function<void()> fn)
{
    EventId id = next_id_++;
    // The id breaks ties, so events due at the same time run in the order they were scheduled.
    events_.emplace(std::make_pair(t_ns, id), std::move(fn));
    sim_.event_scheduled(t_ns);
    return id;
}

void Clock::cancel(EventId id)
{
    // A linear search, as the keys are sorted by time first; an id that has already run is
    // ignored.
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

bool Clock::run_due()
{
    if (events_.empty() || events_.begin()->first.first > now()) return false;
    // Taken out before the call, so the callback can schedule or cancel events freely. One event
    // runs per call.
    auto node = events_.extract(events_.begin());
    node.mapped()();
    return true;
}

} // namespace robosim
