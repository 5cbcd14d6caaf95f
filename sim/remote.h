// The remote control as the robot's radio reaches it: frames arrive on the
// video channel and are decoded, drawn and acknowledged by index; packed
// bitmap files arrive by file transfer. The link between them can be made
// lossy: frames and acknowledgements dropped, acknowledgements delayed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "picture.h"
#include "psf_font.h"
#include "remote_frame.h"
#include "remote_screen.h"

namespace robosim::remote {

struct LinkSettings {
    double drop_frames = 0;     // chance that a sent frame never arrives
    double drop_acks = 0;       // chance that an acknowledgement is lost
    unsigned ack_delay = 0;     // polls before a new acknowledgement shows
    double drop_files = 0;      // chance that a file transfer fails
    uint32_t seed = 1;          // the link's dice, so that a run repeats
};

struct Settings {
    int width = 160, height = 120; // what the runtime's text settings assume
    std::string font_path;         // empty: default_remote_font_path()
    std::shared_ptr<const PsfFont> font; // already loaded: font_path unused
    LinkSettings link;
};

// What became of one frame the robot sent.
struct FrameReport {
    uint64_t number = 0;   // count of frames sent so far, from 1
    size_t size = 0;
    bool arrived = false;  // false: dropped on the link
    bool sound = false;    // passed every check
    bool repeat = false;   // same index as the last drawn frame: acknowledged, not drawn again
    bool acked = false;    // an acknowledgement was sent back (it may still be lost)
    std::string error;     // why a frame was malformed
    std::vector<std::string> notes; // commands that drew nothing
    Frame frame;
};

class RemoteControl {
public:
    explicit RemoteControl(Settings settings = {});

    // ZOPI_SendRfVideo: the bytes of one frame.
    FrameReport receive_frame(const uint8_t *data, size_t size);
    // ZOPI_GetCmdAck: the index of the last acknowledged frame, 0 before any.
    uint32_t poll_ack();
    // ZOPI_TransFile: true when the file arrived; a malformed packed file is
    // refused and the previous one kept.
    bool receive_file(const uint8_t *data, size_t size, std::string *why = nullptr);

    const Screen &screen() const { return screen_; }
    Picture picture() const { return screen_.picture(camera); }
    const PackedFile *images() const { return images_ ? &*images_ : nullptr; }
    const Settings &settings() const { return settings_; }

    // The camera picture behind transparent pixels; black when unset.
    std::function<void(int, int, uint8_t *)> camera;
    // Called after each frame is dealt with (trace, pictures).
    std::function<void(const FrameReport &)> on_frame;

private:
    bool chance(double p);

    Settings settings_;
    std::shared_ptr<const PsfFont> font_;
    Screen screen_;
    std::optional<PackedFile> images_;
    std::mt19937 dice_;
    uint64_t frames_ = 0;
    uint32_t ack_ = 0;          // what the robot reads
    uint32_t pending_ = 0;      // an acknowledgement on its way
    unsigned pending_polls_ = 0;
    bool has_pending_ = false;
    int last_drawn_ = -1;       // index of the last frame drawn
};

} // namespace robosim::remote
