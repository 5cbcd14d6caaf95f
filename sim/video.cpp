/*
 * Calls the program's per-frame video routine at the camera's frame rate in virtual time.
 * Attaching a routine schedules the next frame on the clock; deliver() fills the guest's frame
 * buffer, runs the routine as an interrupt and schedules the following frame. event_ holds the one
 * pending frame and is zero when there is none, which keeps two chains of frames from running at
 * once. Frame times come from a running frame number, next_k_.
 */
#include "sim/video.h"

#include <algorithm>
#include <cstring>

namespace robosim {

Video::Video(Sim &sim) : Device(sim)
{
    Services &s = sim.services();
    s.handle("ZOPI_AttachVideoProc", [this](ServiceCall &c) {
        uint32_t proc = c.w[0];
        // Bit 0 of an ARM code address marks Thumb state, so it is cleared to look the address up
        // but kept in routine_ for the call.
        if (!sim_.machine().is_code(proc & ~1u)) {
            sim_.warn("video", "ZOPI_AttachVideoProc was handed " + hex32(proc) + ", which is not in the image's code");
        }
        // A second attach replaces the routine that was attached.
        if (routine_ && routine_ != proc) {
            sim_.warn_once("video-replace", "video", "a per-frame routine was attached while another one was; it replaces it");
        }
        routine_ = proc;
        attaches_++;
        sim_.trace().event("video").str("routine", sim_.machine().describe(proc & ~1u)).hex("address", proc);
        // A replacement routine inherits the frame already scheduled instead of adding another.
        if (!event_) schedule_next();
    });
    s.handle("ZOPI_FreeVideoProc", [this](ServiceCall &) {
        routine_ = 0;
        if (event_) sim_.clock().cancel(event_);
        event_ = 0;
    });
}

void Video::add_options(Options &o)
{
    o.group("Camera and per-frame routine");
    o.number("fps", "N", "camera frames per virtual second (default 30)", settings.fps);
}

std::string Video::start()
{
    if (settings.fps == 0 || settings.fps > 1000) return "--fps takes 1 to 1000";
    frame_ = sim_.machine().allocate(kFrameBytes, "camera frame");
    return "";
}

void Video::schedule_next()
{
    uint64_t now = sim_.clock().now();
    // The next frame time after now; frames the routine had no time for are skipped.
    uint64_t k = std::max(next_k_, uint64_t((unsigned __int128)now * settings.fps / 1000000000u) + 1);
    if (next_k_ && k > next_k_) skipped_ += k - next_k_;
    next_k_ = k;
    event_ = sim_.clock().schedule(frame_time(k), [this] { deliver(); });
}

void Video::deliver()
{
    // The event has fired, so its handle is cleared before the routine runs; an attach or free
    // during the call then acts on the current state.
    event_ = 0;
    next_k_++;
    if (!routine_) return;
    uint8_t *bytes = sim_.memory().writable_span(frame_, kFrameBytes, "the camera frame");
    VideoFrame f{calls_ + 1, sim_.clock().now(), frame_, kWidth, kHeight, bytes};
    if (before_.empty()) {
        // No camera model: a black picture (Y 16, U and V 128).
        for (uint32_t i = 0; i < kFrameBytes; i += 4) std::memcpy(bytes + i, "\x10\x80\x10\x80", 4);
    }
    for (auto &fn : before_) fn(f);
    calls_++;
    CallResult r = sim_.interrupt(routine_, {frame_, kWidth, kHeight}, kInterruptStackTop - 8, "in the per-frame video routine");
    // If the run ended inside the routine, the after hooks are left out, but the frame is still
    // traced.
    if (!sim_.stopping()) {
        for (auto &fn : after_) fn(f);
    }
    sim_.trace().event("video_frame").unum("frame", f.number).unum("instructions", r.instructions);
    if (sim_.stopping()) return;
    // The routine may have detached itself, or an attach during the call may already have
    // scheduled the next frame.
    if (routine_ && !event_) schedule_next();
}

void Video::summarize(Summary &out) const
{
    if (!attaches_) return;
    std::string t = grouped(calls_) + " per-frame routine calls at " + std::to_string(settings.fps) + " per second";
    if (skipped_) t += ", " + grouped(skipped_) + " frames skipped";
    out.add("frames", t);
}

} // namespace robosim
