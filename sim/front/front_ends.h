// The front ends of a run, built the same way wherever a run has them
// (robosim's command line, the tests): each adds its options when built,
// and the run takes the enabled ones through the steps of a front end
// (sim/core/front_end.h). The debugger's line is the first on standard
// error, and a replay's check has the last word on the exit status.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "sim/front/gdb_server.h"
#include "sim/front/live.h"
#include "sim/front/moment_file.h"
#include "sim/front/recorder.h"
#include "sim/front/replay.h"
#include "sim/front/scenario_run.h"

namespace robosim {

class FrontEnds {
public:
    explicit FrontEnds(Sim &sim);

    // In the order their options appear in --help.
    SavedMoments moments;
    ScenarioRun scenario;
    Recorder recorder;
    Replay replay;
    GdbServer gdb;
    LiveView live;

    // Before the image is loaded: each enabled one attached and its banner
    // written to `banner`. "" or the first refusal.
    std::string attach(const std::string &image, std::ostream &banner);
    // After the result line and the summary: the verdicts, and the exit status.
    int report(std::ostream &out, int status);

private:
    std::vector<FrontEnd *> order_;
};

} // namespace robosim
