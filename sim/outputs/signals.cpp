#include "sim/outputs/signals.h"

#include <algorithm>

namespace robosim {

void Signals::Signal::set(uint64_t t_ns, int64_t v)
{
    // Later changes at the same time replace earlier ones: the value at a
    // time is the one after everything that happened then.
    if (!changes.empty() && changes.back().t_ns == t_ns) {
        changes.back().value = v;
        const int64_t before = changes.size() >= 2 ? changes[changes.size() - 2].value : 0;
        if (before == v) changes.pop_back();
        return;
    }
    if (at(t_ns) == v) return;
    changes.push_back({t_ns, v});
}

int64_t Signals::Signal::at(uint64_t t_ns) const
{
    auto it = std::upper_bound(changes.begin(), changes.end(), t_ns, [](uint64_t t, const Change &c) { return t < c.t_ns; });
    return it == changes.begin() ? 0 : std::prev(it)->value;
}

std::vector<const Signals::Signal *> Signals::all() const
{
    return {&left, &right, &light, &keys, &frames_sent, &frames_acked, &routine, &audio, &warnings};
}

namespace {

std::vector<events::Reads> signal_reads()
{
    using namespace events;
    return {reads(Motor::left, Motor::right), reads(Ir::on), reads<Radio>(), reads<Ack>(), reads(VideoFrame::instructions),
            reads<AudioStart>(), reads(AudioLevel::peak), reads<AudioStop>(), reads<Warning>(), reads<Misuse>(), reads<End>()};
}
const events::Listener kListener("the plot and the value-change dump", signal_reads());

} // namespace

const events::Listener &Signals::listener() { return kListener; }

bool Signals::takes(std::string_view kind) { return listener().wants(kind); }

void Signals::on_event(uint64_t t, std::string_view kind, const std::string &line)
{
    using namespace events;
    if (!takes(kind)) return;
    end_ns = std::max(end_ns, t);
    const Event e = listener().read(kind, line);
    auto last = [](const Signal &s) { return s.changes.empty() ? 0 : s.changes.back().value; };
    if (e.is<Motor>()) {
        left.set(t, e.get(Motor::left));
        right.set(t, e.get(Motor::right));
    } else if (e.is<Ir>()) {
        light.set(t, e.get(Ir::on) ? 1 : 0);
    } else if (e.is<Radio>()) {
        frames_sent.set(t, last(frames_sent) + 1);
    } else if (e.is<Ack>()) {
        frames_acked.set(t, last(frames_acked) + 1);
    } else if (e.is<VideoFrame>()) {
        const int64_t instructions = e.get(VideoFrame::instructions);
        routine.set(t, instructions);
        if (routine_frames.size() < (size_t(1) << 20)) routine_frames.push_back({t, instructions});
    } else if (e.is<AudioStart>()) {
        half_start_ns = t;
    } else if (e.is<AudioLevel>()) {
        // The event comes at the end of the half it measured.
        audio.set(std::max(half_start_ns, audio.changes.empty() ? 0 : audio.changes.back().t_ns),
                  e.get(AudioLevel::peak));
        half_start_ns = t;
    } else if (e.is<AudioStop>()) {
        audio.set(t, 0);
    } else if (e.is<Warning>() || e.is<Misuse>()) {
        warnings.set(t, last(warnings) + 1);
    }
}

} // namespace robosim
