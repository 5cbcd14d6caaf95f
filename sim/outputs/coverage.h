// --coverage FILE: an lcov tracefile of the source lines, functions and
// branches of the application that the run reached, from the blocks that
// ran and the line table of the image. The SDK's own sources (the runtime,
// its C library, the toolchain's headers) are left out unless
// --coverage-all.
#pragma once

#include <ostream>
#include <string>

#include "sim/core/sim.h"

namespace robosim {

class Coverage : public Device {
public:
    struct Settings {
        std::string path; // --coverage
        bool all = false; // --coverage-all
    } settings;

    explicit Coverage(Sim &sim) : Device(sim) {}
    const char *name() const override { return "coverage"; }
    void add_options(Options &o) override;
    std::string start() override;
    void finish() override;
    // A tracefile counts one run from its start: time travel is refused.
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;

    // The tracefile of what has run so far.
    void write(std::ostream &out) const;
};

// A file of the SDK itself rather than of the application.
bool sdk_source(const std::string &path);

} // namespace robosim
