// The remote control's keys: a script of presses over virtual time. The
// status word of ZOPI_GetCtrlStatus carries the pressed keys from bit 8 up,
// so a key mask as the application API takes it (0x01, 0x04, 0x100, ...)
// is the status word shifted right by 8.
#pragma once

#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "sim/core/sim.h"

namespace robosim {

class Keys : public Device {
public:
    struct Press {
        uint64_t at_ns;
        uint64_t until_ns; // UINT64_MAX: held to the end
        uint32_t mask;     // key mask, status word >> 8
    };
    struct Settings {
        std::vector<std::string> scripts; // --keys, in order
        std::vector<std::string> files;   // --key-file
        uint64_t hold_ns = 200000000;     // how long a press without its own length lasts
        uint32_t low_bits = 0;            // status bits 0-7
    } settings;

    explicit Keys(Sim &sim);
    const char *name() const override { return "keys"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    void add_options(Options &o) override;
    std::string start() override;
    void summarize(Summary &out) const override;
    void show(Control::Snapshot &s) const override { s.keys = mask_at(s.time_ns); }
    bool take(Control::Input &in, uint64_t now) override;

    // "TIME:MASK[:LENGTH]" items separated by commas, semicolons or new
    // lines; '#' starts a comment. TIME and LENGTH are durations (a bare
    // number is seconds), LENGTH "hold" keeps the key down to the end.
    static std::string parse(const std::string &script, uint64_t hold_ns, std::vector<Press> &out);

    uint32_t mask_at(uint64_t t_ns) const; // by looking at every press
    // The keys down at t as the status word shows them, marking the presses
    // seen. Reads move forward in time: each costs the presses that begin
    // or end since the one before, not the length of the script.
    uint32_t read(uint64_t t_ns);
    // Keys from a front end, from virtual time t on (the control interface
    // applies them between slices): a press of the given length, a key
    // held down until released, a release of held keys.
    void press(uint64_t t_ns, uint32_t mask, uint64_t length_ns);
    void down(uint64_t t_ns, uint32_t mask);
    void up(uint64_t t_ns, uint32_t mask);
    const std::vector<Press> &presses() const { return presses_; }

private:
    void reindex();
    std::vector<Press> presses_;
    std::vector<bool> seen_;
    // The sweep of read(): presses by start time, those down now by end time.
    std::vector<size_t> order_;
    size_t next_ = 0, indexed_ = SIZE_MAX;
    uint64_t last_read_ = 0;
    std::priority_queue<std::pair<uint64_t, size_t>, std::vector<std::pair<uint64_t, size_t>>, std::greater<>> down_;
    uint32_t bit_counts_[24] = {};
    uint32_t last_reported_ = 0;
    uint64_t reads_ = 0;
    // With the key edge calls in the image, a press that came and went
    // between two reads is a missed edge: reported as misuse.
    bool edges_ = false;
    std::vector<size_t> missed_;
    uint32_t edge_caller_ = 0; // the application's call of the edge call now reading, or 0
};

} // namespace robosim
