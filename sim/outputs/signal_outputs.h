// Outputs drawn from the run's signals: --plot FILE.png (the picture of the
// run) and --vcd FILE (the value-change dump). They listen to the trace
// events and write when the run has ended.
#pragma once

#include <string>

#include "sim/outputs/signals.h"
#include "sim/core/sim.h"

namespace robosim {

class SignalOutputs : public Device {
public:
    struct Settings {
        std::string plot; // --plot
        std::string vcd;  // --vcd
        uint64_t vcd_limit = uint64_t(256) << 20; // --vcd-limit; 0: none
    } settings;

    explicit SignalOutputs(Sim &sim);
    const char *name() const override { return "signal outputs"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    void add_options(Options &o) override;
    std::string start() override;
    void finish() override;
    const Signals &signals() const { return signals_; }

private:
    Signals signals_;
};

} // namespace robosim
