// The per-frame video routine. ZOPI_AttachVideoProc hands the firmware a
// routine that it calls once per camera frame with the frame's address, 160
// and 120, between slices of the main program as an interrupt would, on a
// stack of its own; ZOPI_FreeVideoProc stops the calls. The frame buffer is
// firmware memory. Camera models fill it in a before-frame hook and read
// the composited picture in an after-frame hook.
#pragma once

#include <functional>
#include <vector>

#include "Internals/layout/geometry.h"
#include "sim/core/clock.h"
#include "sim/core/sim.h"

namespace robosim {

struct VideoFrame {
    uint64_t number;   // 1 for the first frame after start
    uint64_t time_ns;
    uint32_t address;  // guest address of the YUV 4:2:2 frame
    uint32_t width, height;
    uint8_t *bytes;    // host view of the frame buffer, width * height * 2 bytes
};

class Video : public Device {
public:
    static constexpr uint32_t kWidth = MBX_VIDEO_WIDTH, kHeight = MBX_VIDEO_HEIGHT;
    static constexpr uint32_t kFrameBytes = MBX_VIDEO_FRAME_BYTES;

    struct Settings {
        uint64_t fps = 30; // camera frames per virtual second
    } settings;

    explicit Video(Sim &sim);
    const char *name() const override { return "video"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    std::function<void()> timed(uint32_t tag, uint64_t arg) override;
    void add_options(Options &o) override;
    std::string start() override;
    void finish() override;
    void summarize(Summary &out) const override;
    void show(Control::Snapshot &s) const override { s.camera_frames = calls_; }
    std::optional<uint64_t> frame_after(uint64_t now, uint64_t n) const override;

    // Hooks around every call of the attached routine, in the order added.
    void before_frame(std::function<void(VideoFrame &)> fn) { before_.push_back(std::move(fn)); }
    void after_frame(std::function<void(const VideoFrame &)> fn) { after_.push_back(std::move(fn)); }

    uint32_t routine() const { return routine_; } // 0 when none is attached
    uint32_t frame_address() const { return frame_; }
    uint64_t frames() const { return calls_; }

private:
    void schedule_next();
    void deliver();
    void watch_overlay();
    void watch_routine_calls();
    uint64_t frame_time(uint64_t k) const { return uint64_t((unsigned __int128)k * 1000000000u / settings.fps); }
    std::vector<std::function<void(VideoFrame &)>> before_;
    std::vector<std::function<void(const VideoFrame &)>> after_;
    uint32_t routine_ = 0;
    uint32_t frame_ = 0;
    uint64_t next_k_ = 0;    // index of the next frame time
    Clock::EventId event_ = 0;
    uint64_t calls_ = 0, skipped_ = 0, attaches_ = 0;
    bool overlay_opened_ = false; // the runtime's MBX_Osd_Open ran
    Sim::Site painted_; // the first painting call since the last MBX_Osd_Show
    bool in_routine_ = false; // the per-frame routine runs
};

} // namespace robosim
