// The microphone: fills the capture ring in virtual time at 8000 samples per
// second, 16-bit, one channel, from the start of the run, with the samples of
// a WAV file given on the command line (--mic; refused unless it is 8000 Hz
// 16-bit mono PCM), then silence; without a file, silence throughout. The
// write-position word moves on as the samples arrive.
//
// Lost blocks: the runtime hands out one 1024-byte block per recording step
// and asks for the position word before each. At each ask the reader's next
// block is read from the image's uiStartAddress; when the block it has moved
// past does not follow the one handed out before it, the blocks in between
// were overwritten before the runtime took them, and are reported as lost in
// the trace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/sim.h"

namespace robosim {

class Capture;

class Microphone : public Device {
public:
    static constexpr uint32_t kRate = 8000;
    static constexpr uint32_t kBlockBytes = 1024;
    static constexpr uint32_t kBlocks = 8;
    static constexpr uint32_t kChunkSamples = 32; // written together, every 4 ms

    struct Settings {
        std::string input; // WAV file; "" for silence
    } settings;

    explicit Microphone(Sim &sim);
    const char *name() const override { return "microphone"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    std::function<void()> timed(uint32_t tag, uint64_t arg) override;
    void add_options(Options &o) override;
    std::string start() override;
    void summarize(Summary &out) const override;

    // Reads a WAV file the microphone can take: its samples, or an error.
    static std::string read_wav(const std::string &path, std::vector<int16_t> &samples);

    uint64_t blocks_lost() const { return lost_; }

private:
    void catch_up();
    void write_chunk();
    void reader_asked();

    Capture *capture_ = nullptr;
    std::vector<int16_t> input_;
    uint64_t written_ = 0; // bytes since the start of the run
    uint64_t next_chunk_ns_ = 0; // when the next chunk is due
    // Ring block k holds the bytes of absolute block content_[k] (the
    // block's index counted from the start of the run).
    uint64_t content_[kBlocks] = {};
    std::optional<uint32_t> reader_symbol_;
    std::optional<uint32_t> reader_next_;   // uiStartAddress at the last ask
    std::optional<uint64_t> expected_;      // absolute block the reader should take next
    uint64_t lost_ = 0, handed_ = 0;
};

} // namespace robosim
