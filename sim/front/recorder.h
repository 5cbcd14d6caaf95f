// --record FILE: keeps what the run depends on and what it did in a
// recording (sim/front/recording.h) for robosim --replay. It takes the options as
// given, the digests of the image, the font and the input files and the
// card folder when the run starts; the trace events as they come; and at the
// end the control interface's input log and the ending.
#pragma once

#include <string>

#include "sim/core/front_end.h"
#include "sim/core/sim.h"
#include "sim/front/recording.h"

namespace robosim {

class Recorder : public FrontEnd {
public:
    struct Settings {
        std::string file; // --record
    } settings;

    explicit Recorder(Sim &sim);
    const char *name() const override { return "recorder"; }
    bool enabled() const override { return !settings.file.empty(); }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    std::string attach(const std::string &image) override;
    std::string start() override;
    void finish() override;
    // Every event, kept as written; the image's path read from the load.
    static const events::Listener &listener();

private:
    void add_options(Options &o);
    Sim &sim_;
    Recording rec_;
    uint64_t event_bytes_ = 0;
    bool too_long_ = false; // the events passed what a recording holds: no more are kept
};

} // namespace robosim
