// robosim --replay FILE [--replay-check] [options]: runs a recording
// (sim/front/recording.h) again. The run gets the recorded options (an option
// given on the command line takes the place of the recorded one, so the
// outputs can go elsewhere), the recorded image, and a fresh card folder
// holding the card as it was when the recording started (--card DIR names
// it, new or empty; otherwise a new temporary folder). The recorded inputs
// go in through the control interface at their virtual times. A recording
// made with another simulator, or of an image or input file that has
// changed since, is refused, saying which. With --replay-check every event
// is compared with the recording's; the first that departs is reported and
// robosim exits 1 (0 when the run is the recording's).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "sim/core/front_end.h"
#include "sim/front/recording.h"

namespace robosim {

class Sim;

class Replay : public FrontEnd {
public:
    // Adds --replay and --replay-check.
    explicit Replay(Sim &sim);
    const char *name() const override { return "replay"; }
    // Before the command line is applied: when args hold --replay FILE,
    // reads and checks the recording and turns args into the recorded
    // run's. "" or why the recording is refused.
    std::string take(std::vector<std::string> &args);
    bool enabled() const override { return active_; }
    // Before the image is loaded: checks the image and input files against
    // the recording, fills the card, schedules the inputs and, for a check,
    // compares the events as they come. "" or why the replay is refused.
    std::string attach(const std::string &image) override;
    // After the run: a check prints its verdict, and the exit status is 0 or 1.
    int report(std::ostream &out, int status) override;

private:
    std::string prepare(const std::string &image);
    Sim &sim_;
    void depart(uint64_t index, const std::string &what);
    bool active_ = false, check_ = false;
    std::string recorded_path(const std::string &path) const;
    bool made_card_ = false; // card_ is a temporary folder made here
    std::string file_, card_;
    Recording rec_;
    uint64_t seen_ = 0;          // events compared so far
    bool departed_ = false;
    std::string departure_;
};

} // namespace robosim
