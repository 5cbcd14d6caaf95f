// The motors-and-light timeline: one CSV row per motor or infrared light
// service call, with the state after it, against virtual time.
#pragma once

#include <fstream>
#include <string>

#include "sim/sim.h"

namespace robosim {

class Timeline : public Device {
public:
    struct Settings {
        std::string path; // --timeline FILE
    } settings;

    explicit Timeline(Sim &sim);
    const char *name() const override { return "timeline"; }
    void add_options(Options &o) override;
    std::string start() override;
    void finish() override;

private:
    std::ofstream out_;
    uint64_t rows_ = 0;
};

} // namespace robosim
