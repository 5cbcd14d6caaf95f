// --profile FILE (collapsed stacks) and --callgrind FILE: where the
// guest's instructions and cycles went, by calling context. Off unless
// asked for; then every block is observed (sim/outputs/call_tree.h).
#pragma once

#include <memory>
#include <string>

#include "sim/core/sim.h"
#include "sim/outputs/call_tree.h"

namespace robosim {

class Profiler : public Device {
public:
    struct Settings {
        std::string collapsed; // --profile
        std::string callgrind; // --callgrind
    } settings;

    explicit Profiler(Sim &sim) : Device(sim) {}
    const char *name() const override { return "profiler"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    void add_options(Options &o) override;
    std::string start() override;
    void finish() override;
    void summarize(Summary &out) const override;

private:
    std::unique_ptr<CallTree> tree_;
};

} // namespace robosim
