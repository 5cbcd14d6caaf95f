// Scenario files: what to do to a run and what to expect of it, one step a
// line, '#' starting a comment outside quotes. Times are durations as for
// --keys ("0.5" is seconds, "500ms", "2s").
//
//   at TIME press MASK [for LENGTH]    a key press (--key-hold long without LENGTH)
//   at TIME hold MASK                  held from then on
//   at TIME release MASK               a held key let go
//   at TIME drop-ack [N]               the acknowledgements of the next N (1) sound frames are lost
//   expect at TIME CHECK               CHECK holds at that time
//   expect by TIME CHECK               CHECK holds at some time up to then
//   expect never CHECK                 CHECK never holds during the run
//
// CHECK is one of
//   remote-text "TEXT"      a text command drawing TEXT (or a text containing it) on the remote's screen
//   log "TEXT"              a line of the card's log containing TEXT
//   motors L R              each a number, or a comparison: >0, <0, >=N, <=N, !=N
//   light on|off            the infrared light
//   screen matches FILE     the remote's screen is the picture FILE (or a whole multiple of it)
//   camera matches FILE     the frame the robot sent last is the picture FILE
//   exit N                  the image exited with status N (the run's exit status)
//   warning ["TEXT"]        a misuse of the API by the image or another warning (containing TEXT)
//
// For remote-text, log, exit and warning, "at" and "by" mean the same: it
// has happened by then. FILE paths are relative to the scenario file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/control.h"

namespace robosim {

struct Comparison {
    enum Op { Eq, Ne, Lt, Le, Gt, Ge } op = Eq;
    int64_t value = 0;
    bool holds(int64_t v) const;
    std::string text() const; // "99999999", ">0"
};

struct ScenarioStep {
    std::optional<Control::Input> input; // an input given at t_ns; none: an expectation
    enum When { At, By, Never } when = At;
    enum Check { RemoteText, Log, Motors, Light, Screen, Camera, Exit, Warning } check = RemoteText;
    int line = 0;
    std::string source; // the line as written, without its comment
    uint64_t t_ns = 0;  // the time of an input or of an expectation (its deadline for "by")
    std::string text;       // RemoteText, Log, Warning (may be empty)
    std::string file;       // Screen, Camera: the path as written
    std::string path;       // ... and resolved against the scenario's folder
    Comparison left, right; // Motors
    bool on = false;        // Light
    int64_t status = 0;     // Exit
};

struct Scenario {
    std::string name; // the file as given
    std::vector<ScenarioStep> steps;
    // The time the run may end: the latest press or deadline; 0 when no
    // step has a time (only "never").
    uint64_t end_ns() const;
};

// Parses a scenario's text; folder is where relative FILE paths start.
// Returns "" or "line N: what is wrong" for the first bad line.
std::string parse_scenario(const std::string &text, const std::string &folder, Scenario &out);
// Reads and parses a file; errors name the file and the line.
std::string load_scenario(const std::string &path, Scenario &out);
// The inputs a run was given, as the steps of a scenario that gives them
// again ("keep as a test"): one "at TIME ..." line each, in order, and for
// a run that has ended with status >= 0, "expect by END exit STATUS".
std::string scenario_of_inputs(const std::vector<Control::Input> &inputs, int status = -1, uint64_t end_ns = 0);

} // namespace robosim
