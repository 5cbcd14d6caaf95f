// The audio output unit behind its memory-mapped registers. Started (run bit
// of APUCON set), it plays 16-bit samples from guest RAM in virtual time at
// the rate its clock gives: the first half from RAMBSAD to THAD1, the second
// from there to THAD2, then the first again, raising the APUINT flag of each
// half when it has been played. A half that comes round again while its flag
// is still set was never handed to the runtime's refill: that is an underrun,
// reported in the trace with its virtual time (the runtime cannot notice).
// What the unit plays, at its volume, streams to a WAV file on request
// (--audio-out); the simulator itself keeps only the most recent samples
// (for a front end) and the most recent runs, however long the unit plays.
//
// The registers and their bits are the runtime's (Internals/layout/
// audio_unit.h). The rate the clock word and the divider give is worked out
// here on purpose apart from the runtime's driver, which works the divider
// out of the same word: the simulator's audio tests hold the two together
// (each tone plays at the rate the application asked for).
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "Internals/layout/audio_unit.h"
#include "sim/core/clock.h"
#include "sim/core/sim.h"

namespace robosim {

class Registers;

class AudioUnit : public Device {
public:
    // APUCON .. THAD2, as offsets from the block's base.
    static constexpr uint32_t kApucon = offsetof(sApu, APUCON), kParcon = offsetof(sApu, PARCON),
                              kVolcon = offsetof(sApu, VOLCON), kApuint = offsetof(sApu, APUINT);
    static constexpr uint32_t kRambsad = offsetof(sApu, RAMBSAD), kThad1 = offsetof(sApu, THAD1),
                              kThad2 = offsetof(sApu, THAD2);

    struct Settings {
        std::string output; // WAV file of what was played; "" for none
    } settings;

    // One stretch from a start to a stop of the unit.
    struct Run {
        uint64_t start_ns = 0, stop_ns = 0; // stop_ns 0 while running
        uint32_t divider = 0;               // clock divider (field + 1)
        uint64_t source_hz = 0;
        uint32_t channels = 0;
        uint64_t first = 0, count = 0; // sample numbers of the whole play, all channels
        double rate() const { return double(source_hz) / (double(divider) * 256.0); }
    };

    explicit AudioUnit(Sim &sim);
    const char *name() const override { return "audio unit"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    std::function<void()> timed(uint32_t tag, uint64_t arg) override;
    void add_options(Options &o) override;
    std::string start() override;
    void finish() override;
    void summarize(Summary &out) const override;

    static constexpr size_t kRecentSamples = size_t(1) << 20, kKeptRuns = 1024;
    uint64_t samples_played() const { return samples_; } // all channels, since the start
    // Samples [from, end) of the whole play, interleaved, as far as they are
    // still kept (the last kRecentSamples): from is moved up to the oldest.
    std::vector<int16_t> recent(uint64_t &from, uint64_t end) const;
    const std::deque<Run> &runs() const { return runs_; } // the last kKeptRuns
    // What was played from sample `from` on, within one run, at most `seconds` of it.
    Sound sound(uint64_t from, double seconds) const;
    uint64_t underruns() const { return underruns_; }
    bool running() const { return running_; }

private:
    void watch_playback();
    bool in_start_ = false; // inside StartAudioPlayback
    uint32_t reg(uint32_t offset) const;
    void set_reg(uint32_t offset, uint32_t value);
    uint64_t source_clock() const;
    void start_unit();
    void stop_unit();
    void begin_half(int half, uint64_t t_ns);
    void end_half();
    void render_to(uint64_t t_ns);
    uint64_t frames_by(uint64_t t_ns) const;

    Registers *regs_ = nullptr;
    bool running_ = false;
    uint32_t volume_ = 0; // 0 .. 31, as the unit applies it

    // The half now playing.
    int half_ = 0;
    uint32_t from_ = 0, to_ = 0;   // guest addresses
    uint64_t begin_ns_ = 0, end_ns_ = 0;
    uint64_t frames_ = 0, rendered_ = 0;
    int half_peak_ = 0;
    Clock::EventId event_ = 0;

    void play(int16_t sample);
    std::ofstream out_; // the WAV file of --audio-out, its header written at the end
    uint64_t out_samples_ = 0;
    std::deque<int16_t> recent_;
    uint64_t samples_ = 0;
    std::deque<Run> runs_;
    uint64_t run_count_ = 0, underruns_ = 0, halves_ = 0;
};

} // namespace robosim
