// The run's signals against virtual time, gathered from its trace events:
// both motors, the light, the keys held, frames sent to the remote and
// acknowledgements seen, the per-frame routine's instructions, the audio
// unit's level and the warnings. The picture of the run (--plot) and the
// value-change dump (--vcd) both draw on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/events.h"

namespace robosim {

struct Signals {
    // A value that holds from its time until the next change; every signal
    // starts at 0 at time 0.
    struct Change {
        uint64_t t_ns;
        int64_t value;
    };
    struct Signal {
        std::string name;  // "motor_left"
        std::string label; // "motor left", for the plot
        int bits;          // width in the dump; 1 for a wire
        bool is_signed;
        std::vector<Change> changes;
        void set(uint64_t t_ns, int64_t v);
        int64_t at(uint64_t t_ns) const; // the value holding at t
    };

    Signal left{"motor_left", "motor left", 32, true, {}};
    Signal right{"motor_right", "motor right", 32, true, {}};
    Signal light{"light", "light", 1, false, {}};
    Signal keys{"keys", "keys held", 24, false, {}};                   // the input, not what the guest read
    Signal frames_sent{"frames_sent", "frames sent", 32, false, {}};   // a count
    Signal frames_acked{"frames_acked", "acknowledged", 32, false, {}}; // a count
    Signal routine{"routine_instructions", "routine", 32, false, {}};  // of the last frame
    Signal audio{"audio_level", "audio level", 16, false, {}};         // peak of the last half played
    Signal warnings{"warnings", "warnings", 32, false, {}};            // a count, misuse included
    // Every frame's routine cost, also when it repeats the last (the plot
    // draws a bar a frame; the dump keeps changes only). The first 2^20.
    std::vector<Change> routine_frames;
    uint64_t end_ns = 0; // the last event's time
    uint64_t half_start_ns = 0; // where the half being played began: its level belongs there

    // In the order the plot stacks them and the dump declares them.
    std::vector<const Signal *> all() const;
    // Feeds one trace event; kinds that carry no signal are ignored.
    void on_event(uint64_t t_ns, std::string_view kind, const std::string &line);
    static bool takes(std::string_view kind); // the kinds on_event reads
    static const events::Listener &listener();
};

} // namespace robosim
