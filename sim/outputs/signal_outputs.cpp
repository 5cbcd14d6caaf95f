#include "sim/outputs/signal_outputs.h"

#include <set>

#include "sim/devices/keys.h"
#include "sim/outputs/plot.h"
#include "sim/devices/remote_device.h"
#include "sim/outputs/vcd.h"

namespace robosim {

SignalOutputs::SignalOutputs(Sim &sim) : Device(sim) {}

void SignalOutputs::add_options(Options &o)
{
    o.group("Outputs");
    o.text("plot", "FILE.png",
           "draw the run against virtual time as PNG: motors, light, keys held, frames sent and acknowledged, the "
           "per-frame routine's instructions, the audio level, warnings",
           settings.plot, Options::Output);
    o.text("vcd", "FILE", "write the same signals as a value-change dump for signal viewers (time in ns)", settings.vcd, Options::Output);
    o.add("vcd-limit", "BYTES", "stop the value-change dump past this size, with a comment that says so; 0 for no limit "
          "(default 256M)", [this](const std::string &v) {
              if (!parse_size(v, settings.vcd_limit)) return std::string("--vcd-limit wants bytes such as 64M");
              return std::string();
          }, Options::Output);
}

std::string SignalOutputs::start()
{
    if (settings.plot.empty() && settings.vcd.empty()) return "";
    // Written at the end: a path that cannot be written is refused before the run.
    if (std::string err = check_output_file(settings.plot, "--plot"); !err.empty()) return err;
    if (std::string err = check_output_file(settings.vcd, "--vcd"); !err.empty()) return err;
    // Only the kinds it reads, so that no other line is built for it.
    sim_.trace().subscribe([this](uint64_t t, std::string_view kind, const std::string &line) { signals_.on_event(t, kind, line); },
                           &Signals::takes);
    return "";
}

void SignalOutputs::finish()
{
    // The keys held are the input as it was given, whether or not the
    // image read the keys at the time.
    std::set<uint64_t> edges;
    const Keys &keys = sim_.device<Keys>();
    for (const Keys::Press &p : keys.presses()) edges.insert({p.at_ns, p.until_ns});
    for (uint64_t t : edges) {
        if (t <= signals_.end_ns) signals_.keys.set(t, keys.mask_at(t));
    }
    if (!settings.vcd.empty()) {
        bool cut = false;
        if (std::string err = write_vcd(settings.vcd, signals_, settings.vcd_limit, &cut); !err.empty()) {
            sim_.output_failed("--vcd: " + err);
        } else if (cut) {
            sim_.warn("vcd", settings.vcd + " reached its limit of " + std::to_string(settings.vcd_limit) +
                                 " bytes (--vcd-limit); later changes are not written");
        }
    }
    if (!settings.plot.empty()) {
        try {
            const std::string &font = sim_.device<Remote>().settings.font;
            write_png(settings.plot, plot_picture(signals_, PsfFont::load(font.empty() ? default_remote_font_path() : font)));
        } catch (const std::exception &e) {
            sim_.output_failed(std::string("--plot: cannot draw ") + settings.plot + ": " + e.what());
        }
    }
}

void SignalOutputs::save(StateWriter &w) const
{
    for (const Signals::Signal *s : signals_.all()) {
        w.u64(s->changes.size());
        for (const Signals::Change &c : s->changes) {
            w.u64(c.t_ns);
            w.i64(c.value);
        }
    }
    w.u64(signals_.routine_frames.size());
    for (const Signals::Change &c : signals_.routine_frames) {
        w.u64(c.t_ns);
        w.i64(c.value);
    }
    w.u64(signals_.end_ns);
    w.u64(signals_.half_start_ns);
}

void SignalOutputs::load(StateReader &r)
{
    for (const Signals::Signal *s : signals_.all()) {
        auto &changes = const_cast<Signals::Signal *>(s)->changes;
        changes.clear();
        for (uint64_t n = r.count(16); n > 0; n--) {
            uint64_t t = r.u64();
            changes.push_back({t, r.i64()});
        }
    }
    signals_.routine_frames.clear();
    for (uint64_t n = r.count(16); n > 0; n--) {
        uint64_t t = r.u64();
        signals_.routine_frames.push_back({t, r.i64()});
    }
    signals_.end_ns = r.u64();
    signals_.half_start_ns = r.u64();
}

} // namespace robosim
