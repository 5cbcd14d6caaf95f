// The radio link to the remote control: the video channel that carries the
// display's command frames, their acknowledgement, and file transfers.
// Here the remote keeps every frame and acknowledges the index of the last
// sound one; what the frames draw is for a consumer to decide (on_frame).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/sim.h"

namespace robosim {

struct RadioFrame {
    uint64_t time_ns;
    std::vector<uint8_t> bytes;
    bool lost = false;   // dropped on the way (setting); the remote never saw it
    bool sound = false;  // the remote's decoder found it sound
    uint8_t index = 0;   // byte 7, for sound frames
    bool repeat = false; // the same index as the frame accepted before it (a retransmission)
    bool ack_lost = false; // sound, but its acknowledgement was lost on the way back (setting)
    std::string problem; // why it is not sound
};

// A file transfer; its bytes are there only while the consumers see it.
struct Transfer {
    uint64_t time_ns;
    std::vector<uint8_t> bytes;
    bool delivered;
    uint32_t size; // bytes sent
};

class Radio : public Device {
public:
    struct Settings {
        uint64_t drop = 0;       // the first N frame sends are lost
        bool drop_all = false;   // every frame send is lost
        uint64_t ack_delay_ns = 0; // an acknowledgement shows this long after its frame arrived
        uint64_t refuse_transfers = 0; // the first N file transfers fail
        uint64_t drop_acks = 0;  // the acknowledgements of the first N sound frames are lost
        bool drop_all_acks = false;
    } settings;

    explicit Radio(Sim &sim);
    const char *name() const override { return "radio"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    void add_options(Options &o) override;
    void summarize(Summary &out) const override;
    void show(Control::Snapshot &s) const override { s.frames_sent = frames().size(); }
    bool take(Control::Input &in, uint64_t) override
    {
        if (in.kind != Control::Input::DropAck) return false;
        settings.drop_acks += in.count;
        return true;
    }

    // Called for every frame the remote receives (sound or not), in order.
    void on_frame(std::function<void(const RadioFrame &)> fn) { frame_consumers_.push_back(std::move(fn)); }
    // The remote's check of a frame (its decoder decides): "" when it is
    // sound, else why not. A frame it refuses is not acknowledged; with no
    // judge, none is sound.
    void judge_frames(std::function<std::string(const std::vector<uint8_t> &)> fn) { judge_ = std::move(fn); }
    // Called for every delivered file transfer.
    void on_transfer(std::function<void(const Transfer &)> fn) { transfer_consumers_.push_back(std::move(fn)); }

    // The most recent frames and transfers, oldest first: at most kKept of
    // each, and frames holding at most kKeptBytes. The counts in the
    // summary cover the whole run.
    static constexpr size_t kKept = 256, kKeptBytes = 1u << 20;
    const std::deque<RadioFrame> &frames() const { return frames_; }
    const std::deque<Transfer> &transfers() const { return transfers_; }
    uint8_t acknowledged(); // what ZOPI_GetCmdAck answers now
    bool channel_open() const { return open_; }

    // The remote's side of a send; also usable by host tests.
    void receive(std::vector<uint8_t> bytes);

private:
    void keep(RadioFrame f);
    std::deque<RadioFrame> frames_;
    std::deque<Transfer> transfers_;
    size_t kept_bytes_ = 0;
    uint64_t sound_ = 0, transfers_sent_ = 0, transfers_delivered_ = 0;
    std::deque<std::pair<uint64_t, uint8_t>> acks_; // (visible from, index), oldest first
    uint8_t ack_ = 0;
    int last_sound_ = -1; // index of the last sound frame, -1 before the first
    bool open_ = false;
    uint64_t sends_ = 0, lost_ = 0, unsound_ = 0, polls_ = 0;
    uint64_t acks_lost_ = 0;
    std::function<std::string(const std::vector<uint8_t> &)> judge_;
    std::vector<std::function<void(const RadioFrame &)>> frame_consumers_;
    std::vector<std::function<void(const Transfer &)>> transfer_consumers_;
};

} // namespace robosim
