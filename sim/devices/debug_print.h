// The application's debug print. DebugPrint formats its text on the robot
// and hands it to a routine that does nothing there; the model watches that
// routine's entry and shows the text with the virtual time and the line of
// the application's call: on standard error (unless --quiet), in the trace
// ("debug_print") and so on the live page.
#pragma once

#include <string>
#include <vector>

#include "sim/core/sim.h"

namespace robosim {

class DebugPrint : public Device {
public:
    struct Line {
        uint64_t time_ns;
        std::string text;
        uint32_t caller; // the return address of the application's call
        std::string where; // "app.cpp:42", or the symbol without debug information
    };

    explicit DebugPrint(Sim &sim) : Device(sim) {}
    const char *name() const override { return "debug print"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    std::string start() override;
    void summarize(Summary &out) const override;

    const std::vector<Line> &lines() const { return lines_; }

private:
    void print();
    std::vector<Line> lines_; // the first kKept
    uint64_t count_ = 0;
    static constexpr size_t kKept = 1000;
};

} // namespace robosim
