#include "sim/outputs/signals.h"

#include <algorithm>

#include "sim/core/event_json.h"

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

bool Signals::takes(std::string_view kind)
{
    static const std::string_view kinds[] = {"motor",       "ir",         "radio",   "ack",    "video_frame", "audio_start",
                                             "audio_level", "audio_stop", "warning", "misuse", "end"};
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

void Signals::on_event(uint64_t t, std::string_view kind, const std::string &line)
{
    if (!takes(kind)) return;
    end_ns = std::max(end_ns, t);
    const nlohmann::json e = event_json(line);
    if (!e.is_object()) return;
    auto last = [](const Signal &s) { return s.changes.empty() ? 0 : s.changes.back().value; };
    if (kind == "motor") {
        left.set(t, e.value("left", 0));
        right.set(t, e.value("right", 0));
    } else if (kind == "ir") {
        light.set(t, e.value("on", false) ? 1 : 0);
    } else if (kind == "radio") {
        frames_sent.set(t, last(frames_sent) + 1);
    } else if (kind == "ack") {
        frames_acked.set(t, last(frames_acked) + 1);
    } else if (kind == "video_frame") {
        routine.set(t, e.value("instructions", int64_t(0)));
        if (routine_frames.size() < (size_t(1) << 20)) routine_frames.push_back({t, e.value("instructions", int64_t(0))});
    } else if (kind == "audio_start") {
        half_start_ns = t;
    } else if (kind == "audio_level") {
        // The event comes at the end of the half it measured.
        audio.set(std::max(half_start_ns, audio.changes.empty() ? 0 : audio.changes.back().t_ns), e.value("peak", 0));
        half_start_ns = t;
    } else if (kind == "audio_stop") {
        audio.set(t, 0);
    } else if (kind == "warning" || kind == "misuse") {
        warnings.set(t, last(warnings) + 1);
    }
}

} // namespace robosim
