#include "sim/outputs/profiler.h"

#include <algorithm>
#include <fstream>

#include "sim/core/clock.h"
#include "sim/outputs/profile_files.h"

namespace robosim {

Profiler::Profiler(Sim &sim) : Device(sim)
{
    sim.readout().recent_profile = [this](double seconds, size_t count) { return recent(seconds, count); };
}

void Profiler::add_options(Options &o)
{
    o.group("Profile and coverage");
    o.text("profile", "FILE",
           "write collapsed stacks of the run to FILE (\"Start;Run;Draw 1234\", one line a calling context; "
           "weights are instructions, cycles with --timing cycles) for flame graphs and speedscope",
           settings.collapsed);
    o.text("callgrind", "FILE",
           "write the run's profile in the callgrind format (source lines, calls with counts, events Ir and "
           "Cycles) for callgrind_annotate and KCachegrind",
           settings.callgrind);
}

std::string Profiler::start()
{
    if (settings.collapsed.empty() && settings.callgrind.empty()) return "";
    for (auto [path, option] : {std::pair{settings.collapsed, "--profile"}, std::pair{settings.callgrind, "--callgrind"}}) {
        if (std::string err = check_output_file(path, option); !err.empty()) return err;
    }
    files_ = true;
    sim_.observe_blocks();
    begin();
    return "";
}

// Profiles from now on: before the run (the options), or at a front end's
// first ask, when blocks are followed from then on.
void Profiler::begin()
{
    tree_ = std::make_unique<CallTree>(sim_.machine());
    if (!files_) sim_.machine().follow_blocks();
    sim_.machine().add_observer(tree_.get());
    samples_.push_back({sim_.clock().now(), {}, {}});
}

Profiler::Sample Profiler::now()
{
    Sample s{sim_.clock().now(), {}, {}};
    tree_->settle();
    s.ir.assign(tree_->names().size(), 0);
    s.cycles.assign(tree_->names().size(), 0);
    for (const CallTree::Node &n : tree_->nodes()) {
        s.ir[size_t(n.fn)] += n.ir;
        s.cycles[size_t(n.fn)] += n.cycles;
    }
    return s;
}

void Profiler::sample()
{
    const uint64_t t = sim_.clock().now();
    if (!samples_.empty() && t < samples_.back().t_ns + kSampleNs) return;
    samples_.push_back(now());
    while (samples_.size() > 1 && samples_.front().t_ns + kKeepNs < t) samples_.pop_front();
}

// From the first sample within the last `seconds` to now.
RecentProfile Profiler::recent(double seconds, size_t count)
{
    if (!tree_) begin();
    // Sampled from the first ask on only: a slice boundary comes often, and
    // a run nobody looks at should not pay for it.
    if (!sampling_) {
        sampling_ = true;
        samples_.push_back(now());
        sim_.at_boundary([this] { sample(); });
    }
    const Sample cur = now();
    const double span = std::max(0.0, seconds) * 1e9;
    const uint64_t from = span >= double(cur.t_ns) ? 0 : cur.t_ns - uint64_t(span);
    const Sample *base = &cur;
    for (const Sample &s : samples_) {
        if (s.t_ns >= from) {
            base = &s;
            break;
        }
    }
    RecentProfile p;
    p.seconds = double(cur.t_ns - base->t_ns) / 1e9;
    p.by_cycles = sim_.machine().cycles_are_time();
    for (size_t f = 0; f < cur.ir.size(); f++) {
        FunctionCost c{tree_->names()[f], cur.ir[f] - (f < base->ir.size() ? base->ir[f] : 0),
                       cur.cycles[f] - (f < base->cycles.size() ? base->cycles[f] : 0)};
        p.instructions += c.instructions;
        p.cycles += c.cycles;
        if (c.instructions || c.cycles) p.top.push_back(std::move(c));
    }
    const auto weight = [&p](const FunctionCost &c) { return p.by_cycles ? c.cycles : c.instructions; };
    std::sort(p.top.begin(), p.top.end(), [&](const FunctionCost &a, const FunctionCost &b) {
        return weight(a) > weight(b) || (weight(a) == weight(b) && a.name < b.name);
    });
    if (p.top.size() > count) p.top.resize(count);
    return p;
}

void Profiler::finish()
{
    if (!files_) return;
    tree_->settle();
    auto write = [&](const std::string &path, auto fn) {
        if (path.empty()) return;
        std::ofstream out(path, std::ios::binary);
        fn(out);
        out.close();
        if (!out) sim_.output_failed("could not write " + path);
    };
    write(settings.collapsed,
          [&](std::ostream &out) { write_collapsed(out, *tree_, sim_.machine().cycles_are_time()); });
    write(settings.callgrind, [&](std::ostream &out) {
        write_callgrind(out, *tree_, sim_.machine(), "robosim " + sim_.machine().image().path());
    });
}

void Profiler::summarize(Summary &out) const
{
    if (!files_) return;
    tree_->settle();
    // The busiest functions by their own instructions, over every context.
    std::vector<uint64_t> self(tree_->names().size());
    for (const CallTree::Node &n : tree_->nodes()) self[size_t(n.fn)] += n.ir;
    std::vector<std::pair<uint64_t, std::string>> top;
    for (size_t i = 0; i < self.size(); i++) {
        if (self[i]) top.emplace_back(self[i], tree_->names()[i]);
    }
    std::sort(top.begin(), top.end(), [](auto &a, auto &b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    std::string t;
    for (size_t i = 0; i < top.size() && i < 3; i++) t += (i ? ", " : "") + top[i].second + " " + grouped(top[i].first);
    out.add("profile", t + " instructions");
}

// The call tree is not written out: a run profiled into files is not put
// back. The live page's profile starts afresh from the moment put back.
void Profiler::save(StateWriter &w) const { w.flag(files_); }

void Profiler::load(StateReader &r)
{
    if (r.flag() || files_) return r.fail();
    if (!tree_) return;
    tree_->restart();
    samples_.clear();
    samples_.push_back({sim_.clock().now(), {}, {}});
}

} // namespace robosim
