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

#include "sim/front/scenario.h"
#include "sim/front/scenario_check.h"
#include "sim/core/sim.h"

namespace robosim {

class ScenarioRun : public Device {
public:
    struct Settings {
        std::string file;                  // --scenario
        std::string out_dir = "scenario-out"; // --scenario-out
    } settings;

    explicit ScenarioRun(Sim &sim);
    const char *name() const override { return "scenario"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    void add_options(Options &o) override;
    std::string start() override;
    void finish() override;

    bool active() const { return check_ != nullptr; }
    // Prints the verdict; returns robosim's exit status, 0 or 1.
    int report(std::ostream &out) const;

private:
    std::string keep(const ScenarioStep &s, const Picture &seen, const Picture &want);
    Scenario scenario_;
    std::unique_ptr<ScenarioCheck> check_;
};

} // namespace robosim
