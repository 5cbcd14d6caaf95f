// --profile FILE (collapsed stacks) and --callgrind FILE: where the
// guest's instructions and cycles went, by calling context. Off unless
// asked for; then every block is observed (sim/outputs/call_tree.h). The
// live page's busiest functions of the last seconds come from the same
// profile: kept from the first time a front end asks (Readout's
// recent_profile), or over the whole run with either option.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/sim.h"
#include "sim/outputs/call_tree.h"

namespace robosim {

class Profiler : public Device {
public:
    struct Settings {
        std::string collapsed; // --profile
        std::string callgrind; // --callgrind
    } settings;

    explicit Profiler(Sim &sim);
    const char *name() const override { return "profiler"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    void add_options(Options &o) override;
    std::string start() override;
    void finish() override;
    void summarize(Summary &out) const override;

private:
    // Each function's own costs at a moment of virtual time, a sample every
    // kSampleNs for the last kKeepNs (from the first ask on, and one at the
    // profile's start): what a stretch cost is the difference.
    static constexpr uint64_t kSampleNs = 100'000'000, kKeepNs = 60'000'000'000;
    struct Sample {
        uint64_t t_ns = 0;
        std::vector<uint64_t> ir, cycles; // by function (CallTree::names())
    };
    void begin();
    void sample();
    Sample now();
    RecentProfile recent(double seconds, size_t count);

    std::unique_ptr<CallTree> tree_;
    bool files_ = false; // --profile or --callgrind: the whole run is written out
    bool sampling_ = false;
    std::deque<Sample> samples_;
};

} // namespace robosim
