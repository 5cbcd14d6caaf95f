// --scenario FILE: a scenario as a front end of the run. Its presses go in
// through the control interface's input log at their virtual times, its
// expectations are judged against the trace events as they come and at
// their times, and the run ends at the last step's time or at the exit.
// robosim then prints the verdict and exits 0 when every expectation held,
// 1 otherwise. Pictures that did not match, with their diffs, go to
// --scenario-out DIR.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "sim/core/front_end.h"
#include "sim/core/sim.h"
#include "sim/front/scenario.h"
#include "sim/front/scenario_check.h"

namespace robosim {

class ScenarioRun : public FrontEnd {
public:
    struct Settings {
        std::string file;                  // --scenario
        std::string out_dir = "scenario-out"; // --scenario-out
    } settings;

    explicit ScenarioRun(Sim &sim);
    const char *name() const override { return "scenario"; }
    bool enabled() const override { return !settings.file.empty(); }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    std::string start() override;
    void finish() override;
    // Prints the verdict; robosim's exit status is then 0 or 1.
    int report(std::ostream &out, int status) override;

private:
    void add_options(Options &o);
    Sim &sim_;
    std::string keep(const ScenarioStep &s, const Picture &seen, const Picture &want);
    Scenario scenario_;
    std::unique_ptr<ScenarioCheck> check_;
};

} // namespace robosim
