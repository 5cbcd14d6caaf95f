// The runtime's text formatter as an application meets it (Log, DrawText,
// snprintf): a conversion it does not support, and text cut at the 255
// characters a log line or a DrawText holds, reported as misuse at the
// application's call.
#pragma once

#include <string>

#include "sim/core/sim.h"

namespace robosim {

class Formatter : public Device {
public:
    explicit Formatter(Sim &sim) : Device(sim) {}
    const char *name() const override { return "formatter"; }
    std::string start() override;
    // Nothing of its own between calls: what it reports is the misuse channel's.
    void save(StateWriter &) const override {}
    void load(StateReader &) override {}

    // The first conversion of fmt the formatter does not support ("%f",
    // "%lld"), or "" when it supports them all.
    static std::string unsupported(const std::string &fmt);

private:
    void check_format(uint32_t fmt);
};

} // namespace robosim
