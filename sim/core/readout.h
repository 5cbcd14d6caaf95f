// What front ends read of a run besides the control interface's snapshot:
// the remote's screen, the camera's frame, the card's log, the sound played,
// the world's map, and where the run's input files are. Each is answered by
// the device model that owns it, which fills its part in when it is built,
// so that a front end names no device. Read on the run thread (from
// Control::ask, a subscriber or a step of the run), or before the run starts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/picture.h"

namespace robosim {

// Samples the audio unit played, within one stretch of play.
struct Sound {
    std::vector<int16_t> samples; // all channels interleaved
    uint64_t next = 0;            // the sample number to ask from next
    double rate = 0;
    uint32_t channels = 0;
};

// Where the robot is in the world: metres, and radians counter-clockwise from +x.
struct PoseReading {
    double x = 0, y = 0, heading = 0;
};

// What one function cost over a stretch of a run: its own instructions and
// cycles, not those of the functions it called.
struct FunctionCost {
    std::string name;
    uint64_t instructions = 0, cycles = 0;
};

// The busiest functions of the last stretch of a run.
struct RecentProfile {
    double seconds = 0;     // virtual time covered: the stretch asked, less when the profile began later
    bool by_cycles = false; // busiest by cycles (cycles are time), else by instructions
    uint64_t instructions = 0, cycles = 0; // of every function
    std::vector<FunctionCost> top;         // busiest first
};

struct Readout {
    std::function<Picture()> screen;          // the remote's screen as it shows now
    std::function<unsigned()> screen_scale;   // the scale its pictures are written at
    std::function<Picture()> camera;          // the last frame the camera sent
    // The runtime's log file on the host, "" while the card holds none.
    std::function<std::string()> log_path;
    // From sample `from` (all channels counted) on, at most `seconds` of it.
    std::function<Sound(uint64_t from, double seconds)> sound;
    std::function<bool()> has_world; // a world file was given
    // The map, its longest side `pixels`; a blank picture before the world is loaded.
    std::function<Picture(int pixels)> map;
    // The pose as last brought up to date (reading it moves nothing); none
    // before the world is loaded.
    std::function<std::optional<PoseReading>()> pose;
    std::function<std::string()> card_folder;
    std::function<std::string()> font_file; // the remote's font, as used
    // The `count` busiest functions of the last `seconds` of virtual time,
    // counted from the first ask on (which starts a profile unless
    // --profile or --callgrind keep one); before it nothing is known.
    std::function<RecentProfile(double seconds, size_t count)> recent_profile;
};

} // namespace robosim
