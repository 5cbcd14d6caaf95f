#include "sim/front/scenario_run.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "sim/core/clock.h"
#include "sim/core/control.h"

namespace robosim {

namespace {

constexpr uint64_t kFinishNs = 1000000000;

} // namespace

ScenarioRun::ScenarioRun(Sim &sim) : sim_(sim) { add_options(sim.options()); }

void ScenarioRun::add_options(Options &o)
{
    o.group("Scenarios");
    o.text("scenario", "FILE",
           "run the steps of FILE (presses, expectations) and exit 0 when every expectation holds, 1 when one fails",
           settings.file, Options::Input, [](const std::string &v, std::vector<std::string> &files) {
               // The pictures it expects decide its verdict as much as its text.
               Scenario s;
               if (std::string err = load_scenario(v, s); !err.empty()) return err;
               files.push_back(v);
               for (const ScenarioStep &step : s.steps) {
                   if (!step.path.empty()) files.push_back(step.path);
               }
               return std::string();
           });
    o.text("scenario-out", "DIR", "where pictures that did not match go, with their diffs (default scenario-out)",
           settings.out_dir, Options::Output);
}

std::string ScenarioRun::start()
{
    if (settings.file.empty()) return "";
    if (std::string err = load_scenario(settings.file, scenario_); !err.empty()) return err;
    std::vector<Picture> want(scenario_.steps.size());
    for (size_t i = 0; i < scenario_.steps.size(); i++) {
        const ScenarioStep &s = scenario_.steps[i];
        if (s.check != ScenarioStep::Screen && s.check != ScenarioStep::Camera) continue;
        if (s.input) continue;
        try {
            want[i] = read_png(s.path);
        } catch (const std::exception &e) {
            return settings.file + " line " + std::to_string(s.line) + ": " + e.what();
        }
    }

    ScenarioCheck::Probes probes;
    const Readout &readout = sim_.readout();
    probes.screen = readout.screen;
    probes.camera = readout.camera;
    probes.log = [&readout] {
        const std::string path = readout.log_path();
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        if (!path.empty() && in) text << in.rdbuf();
        return text.str();
    };
    probes.keep = [this](const ScenarioStep &s, const Picture &seen, const Picture &w) { return keep(s, seen, w); };
    check_ = std::make_unique<ScenarioCheck>(scenario_, std::move(want), std::move(probes));

    Control &control = sim_.control();
    control.subscribe(
        [this](uint64_t t, std::string_view kind, const std::string &line) { check_->on_event(t, kind, line); },
        [](std::string_view kind) { return ScenarioCheck::listener().wants(kind); });
    for (const ScenarioStep &s : scenario_.steps) {
        // A replay brings the inputs from its recording.
        if (s.input && !control.replaying()) control.input_at_now(s.t_ns, *s.input);
        if (!s.input && s.when != ScenarioStep::Never) {
            control.at_time_now(s.t_ns, [this, t = s.t_ns] { check_->at_time(t); });
        }
    }
    // The run ends at the last step's time, unless it exits first: once the
    // events due then (a camera frame's routine among them) have run and the
    // steps of that time are judged, the budget comes down to now. Until
    // then a little more lets what starts at that time finish.
    // A budget the command line gives holds: the scenario can only shorten it.
    if (uint64_t end = scenario_.end_ns()) {
        const uint64_t given = control.given_time_budget();
        if (!given || end < given) {
            const std::string why = "the scenario ended at its last step, " + format_duration(end);
            control.set_time_budget_now(given ? std::min(given, end + kFinishNs) : end + kFinishNs, why);
            control.at_time_now(end, [this, &control, why] { control.set_time_budget_now(sim_.clock().now(), why); });
        }
    }
    return "";
}

std::string ScenarioRun::keep(const ScenarioStep &s, const Picture &seen, const Picture &want)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(settings.out_dir, ec);
    const std::string stem = fs::path(settings.file).stem().string() + ".line" + std::to_string(s.line);
    const fs::path shown = fs::path(settings.out_dir) / (stem + ".png"), diff = fs::path(settings.out_dir) / (stem + ".diff.png");
    try {
        write_png(shown.string(), seen);
        write_png(diff.string(), diff_picture(want, seen));
    } catch (const std::exception &e) {
        return std::string("could not keep the picture: ") + e.what();
    }
    return "the picture: " + shown.string() + ", the diff: " + diff.string();
}

void ScenarioRun::finish()
{
    if (!check_) return;
    const RunResult &r = sim_.result();
    const uint64_t end = scenario_.end_ns();
    const bool scenario_end = r.outcome == Outcome::TimeBudget && end && r.time_ns >= end;
    check_->on_end(r.time_ns, r.status(), r.message, scenario_end);
}

int ScenarioRun::report(std::ostream &out, int status)
{
    if (!check_) return status;
    check_->report(out);
    return check_->passed() ? 0 : 1;
}

// A scenario's steps are posted to the control interface at the start; a
// run with a history or a saved moment takes no scenario (see Sim::capture).
void ScenarioRun::save(StateWriter &) const {}
void ScenarioRun::load(StateReader &) {}

} // namespace robosim
