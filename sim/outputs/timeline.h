// The motors-and-light timeline: one CSV row per motor or infrared light
// service call, with the state after it, against virtual time. With a
// world, each row also has the pose (x, y in metres, heading in degrees),
// and a last row "end" has the state at the end of the run.
#pragma once

#include <fstream>
#include <string>

#include "sim/core/sim.h"

namespace robosim {

class Timeline : public Device {
public:
    struct Settings {
        std::string path; // --timeline FILE
        uint64_t limit = uint64_t(256) << 20; // --timeline-limit; 0: none
    } settings;

    explicit Timeline(Sim &sim);
    const char *name() const override { return "timeline"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    void add_options(Options &o) override;
    std::string start() override;
    void finish() override;

private:
    void row(const std::string &event);
    std::ofstream out_;
    uint64_t rows_ = 0;
    uint64_t bytes_ = 0;   // written so far
    bool stopped_ = false; // the limit was reached
};

} // namespace robosim
