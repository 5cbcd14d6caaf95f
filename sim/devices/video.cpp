#include "sim/devices/video.h"

#include <algorithm>
#include <cstring>

namespace robosim {

std::optional<uint64_t> Video::frame_after(uint64_t now, uint64_t n) const
{
    // The last frame time at or before now, then n frame times on.
    uint64_t k = uint64_t((unsigned __int128)now * settings.fps / 1000000000u);
    while (frame_time(k + 1) <= now) k++;
    return frame_time(k + n);
}

Video::Video(Sim &sim) : Device(sim)
{
    Services &s = sim.services();
    s.handle("ZOPI_AttachVideoProc", [this](ServiceCall &c) {
        uint32_t proc = c.w[0];
        if (!sim_.machine().is_code(proc & ~1u)) {
            sim_.warn("video", "ZOPI_AttachVideoProc was handed " + hex32(proc) + ", which is not in the image's code");
        }
        // A second attach replaces the routine that was attached; the
        // runtime's own handover of the camera routine to the compositor
        // (MBX_Osd_Open after SetCameraRoutine) is meant.
        const auto camera_carrier = sim_.symbol("MBX_Camera_Frame"), compositor = sim_.symbol("MBX_Osd_Draw_Buffer_To_Yuv");
        const bool handover = camera_carrier && compositor && routine_ == *camera_carrier && proc == *compositor;
        if (routine_ && routine_ != proc && !handover) {
            sim_.warn_once("video-replace", "video", "a per-frame routine was attached while another one was; it replaces it");
        }
        const auto camera = sim_.global32("Camera_Routine");
        if (camera && *camera && proc != camera_carrier.value_or(0) && proc != compositor.value_or(0)) {
            sim_.misuse("camera routine displaced",
                        "the per-frame routine " + sim_.machine().describe(proc & ~1u) +
                            " was attached while a camera routine (" + sim_.machine().describe(*camera & ~1u) +
                            ") was registered: the camera routine is no longer called (SetCameraRoutine again after it)",
                        sim_.caller());
        }
        routine_ = proc;
        attaches_++;
        sim_.trace()
            .event<events::Video>()
            .set(events::Video::routine, sim_.machine().describe(proc & ~1u))
            .set(events::Video::address, proc);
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
    watch_overlay();
    watch_routine_calls();
    return "";
}

// The application API may not be called from the per-frame routine (the
// camera routine's included), DebugPrint and the text widths excepted. Each
// such call by the application's own code is reported, the first of each
// routine printed. The API is the runtime's global routines named as its
// calls are (DrawText, Log, Sleep: capitals, no underscore).
void Video::watch_routine_calls()
{
    const Image &image = sim_.machine().image();
    for (const Symbol &s : image.symbols()) {
        if (!s.function || !s.global || !image.runtime(s.address & ~1u) || s.name.empty()) continue;
        if (s.name[0] < 'A' || s.name[0] > 'Z' || s.name.find('_') != std::string::npos) continue;
        // The calls the routine may make: they touch nothing of the main program's.
        if (s.name == "DebugPrint" || s.name == "GetTextWidth" || s.name == "GetOsdTextWidth") continue;
        const std::string name = s.name;
        sim_.machine().watch_block(s.address & ~1u, [this, &image, name] {
            if (!in_routine_) return;
            const uint32_t caller = sim_.lr();
            const bool code = caller >= 4 && sim_.machine().is_code(caller - 4);
            if (code && image.runtime(caller - 4)) return; // the runtime's own use
            const std::string kind = name + " in the per-frame routine";
            const std::string text = name + " was called from the per-frame routine; no API call may be made there "
                                            "(the application's thread is stopped while it runs)";
            // A call as the routine's last act returns to the firmware: the routine is named.
            if (code) sim_.misuse(kind, text, caller);
            else sim_.misuse_at(kind, text, routine_ & ~1u);
        });
    }
}

// Misuse of the runtime's overlay that paints nothing or is never seen,
// read from its globals at its drawing calls and at the end.
void Video::watch_overlay()
{
    sim_.on_routine("MBX_Osd_Open", [this] { overlay_opened_ = true; });
    // Where painting began since the last Show, for the report at the end.
    sim_.on_routine("MBX_Osd_Show", [this] { painted_ = {}; });
    for (const char *name : {"MBX_Osd_Draw_Bitmap", "MBX_Osd_Clear_Rectangle", "MBX_Osd_Clear_Screen",
                             "MBX_Osd_Draw_Rectangle", "MBX_Osd_ScrollRectangle", "MBX_Osd_Set_Rectangle",
                             "MBX_Osd_Set_Screen", "MBX_Osd_Draw_Text"}) {
        sim_.on_routine(name, [this] {
            if (!painted_.pc) painted_ = sim_.call_site(sim_.lr());
        });
    }
    sim_.on_routine("MBX_Osd_Draw_Rectangle", [this] {
        if (sim_.global32("Linewidth") == 0u) {
            sim_.misuse("rectangle of line width 0",
                        "an outline rectangle on the overlay has line width 0 and draws nothing (MBX_Osd_Set_Linewidth, "
                        "or MBX_Osd_Open, sets it)",
                        sim_.lr());
        }
    });
    sim_.on_routine("SetCameraRoutine", [this] {
        const uint32_t fn = sim_.machine().reg(UC_ARM_REG_R0);
        if (fn && !sim_.machine().is_code(fn & ~1u)) {
            sim_.misuse("camera routine not code",
                        "SetCameraRoutine was handed " + hex32(fn) + ", which is not in the image's code: the first frame "
                        "will jump there",
                        sim_.lr());
        }
    });
    for (const char *name : {"GetOsdTextWidth", "GetOsdTextFit"}) {
        sim_.on_routine(name, [this, name] {
            if (sim_.global32("Osd_Text_Char_Lib_Addr") == 0u) {
                sim_.misuse("overlay text without a font",
                            std::string(name) + " was asked before a font was set (MBX_Osd_Set_Text_Font); it answers 0",
                            sim_.lr());
            }
        });
    }
    sim_.on_routine("MBX_Osd_Draw_Text", [this] {
        if (sim_.global32("Osd_Text_Char_Lib_Addr") == 0u) {
            sim_.misuse("overlay text without a font",
                        "text was drawn on the overlay before a font was set (MBX_Osd_Set_Text_Font); it draws nothing",
                        sim_.lr());
        }
    });
}

void Video::finish()
{
    // Show copies the canvas just shown into the one painted next: the two
    // differ only when something was painted after the last Show.
    const Symbol *canvases = nullptr;
    for (const Symbol &s : sim_.machine().image().symbols()) {
        if (s.name == "Rgb_Buf") canvases = &s;
    }
    if (!overlay_opened_ || !canvases || canvases->size < 2) return;
    const uint32_t half = canvases->size / 2;
    const uint8_t *c = sim_.memory().find(canvases->address, canvases->size);
    if (c && !std::equal(c, c + half, c + half)) {
        sim_.misuse("overlay never shown", "the overlay was painted after its last MBX_Osd_Show and never shown",
                    painted_.pc ? painted_ : sim_.call_site(sim_.caller()));
    }
}

void Video::schedule_next()
{
    uint64_t now = sim_.clock().now();
    // The next frame time after now; frames the routine had no time for are skipped.
    uint64_t k = std::max(next_k_, uint64_t((unsigned __int128)now * settings.fps / 1000000000u) + 1);
    if (next_k_ && k > next_k_) skipped_ += k - next_k_;
    next_k_ = k;
    event_ = sim_.clock().schedule(frame_time(k), *this, 0);
}

void Video::deliver()
{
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
    in_routine_ = true;
    CallResult r = sim_.interrupt(routine_, {frame_, kWidth, kHeight}, kInterruptStackTop - 8, "in the per-frame video routine");
    in_routine_ = false;
    // Half a frame's time at the CPU clock: the robot's main program needs the rest.
    const uint64_t half = sim_.clock().settings.cpu_hz / settings.fps / 2;
    const bool cycles = sim_.machine().cycles_are_time();
    const uint64_t took = cycles ? r.cycles : r.instructions;
    if (took > half) {
        sim_.misuse_at("per-frame routine too slow",
                    "the per-frame routine took " + grouped(took) + (cycles ? " cycles" : " instructions") + " for frame " +
                        grouped(f.number) + ", more than half of a frame's time (" + grouped(half) + " at " +
                        grouped(sim_.clock().settings.cpu_hz) + " Hz and " + std::to_string(settings.fps) +
                        " frames a second)",
                    routine_ & ~1u);
    }
    if (!sim_.stopping()) {
        for (auto &fn : after_) fn(f);
    }
    {
        using events::VideoFrame;
        auto line = sim_.trace().event<VideoFrame>();
        line.set(VideoFrame::frame, f.number).set(VideoFrame::instructions, r.instructions);
        if (sim_.machine().estimating()) line.set(VideoFrame::cycles, r.cycles);
    }
    if (sim_.stopping()) return;
    if (routine_ && !event_) schedule_next();
}

void Video::summarize(Summary &out) const
{
    if (!attaches_) return;
    std::string t = grouped(calls_) + " per-frame routine calls at " + std::to_string(settings.fps) + " per second";
    if (skipped_) t += ", " + grouped(skipped_) + " frames skipped";
    out.add("frames", t);
}

void Video::save(StateWriter &w) const
{
    w.u32(routine_);
    w.u64(next_k_);
    w.u64(event_);
    w.u64(calls_);
    w.u64(skipped_);
    w.u64(attaches_);
    w.flag(overlay_opened_);
    w.u32(painted_.pc);
    w.u32(painted_.app);
}

void Video::load(StateReader &r)
{
    routine_ = r.u32();
    next_k_ = r.u64();
    event_ = r.u64();
    calls_ = r.u64();
    skipped_ = r.u64();
    attaches_ = r.u64();
    overlay_opened_ = r.flag();
    painted_.pc = r.u32();
    painted_.app = r.u32();
}

std::function<void()> Video::timed(uint32_t, uint64_t)
{
    return [this] { deliver(); };
}

} // namespace robosim
