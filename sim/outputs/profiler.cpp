#include "sim/outputs/profiler.h"

#include <algorithm>
#include <fstream>

#include "sim/outputs/profile_files.h"

namespace robosim {

void Profiler::add_options(Options &o)
{
    o.group("Profile and coverage");
    o.text("profile", "FILE",
           "write collapsed stacks of the run to FILE (\"Start;Run;Draw 1234\", one line a calling context; "
           "weights are instructions, cycles with --timing cycles) for flame graphs and speedscope",
           settings.collapsed, Options::Output);
    o.text("callgrind", "FILE",
           "write the run's profile in the callgrind format (source lines, calls with counts, events Ir and "
           "Cycles) for callgrind_annotate and KCachegrind",
           settings.callgrind, Options::Output);
}

std::string Profiler::start()
{
    if (settings.collapsed.empty() && settings.callgrind.empty()) return "";
    for (auto [path, option] : {std::pair{settings.collapsed, "--profile"}, std::pair{settings.callgrind, "--callgrind"}}) {
        if (std::string err = check_output_file(path, option); !err.empty()) return err;
    }
    tree_ = std::make_unique<CallTree>(sim_.machine());
    sim_.observe_blocks();
    sim_.machine().add_observer(tree_.get());
    return "";
}

void Profiler::finish()
{
    if (!tree_) return;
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
    if (!tree_) return;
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

// The call tree is not written out: a profiled run is not put back.
void Profiler::save(StateWriter &w) const { w.flag(tree_ != nullptr); }

void Profiler::load(StateReader &r)
{
    if (r.flag() || tree_) r.fail();
}

} // namespace robosim
