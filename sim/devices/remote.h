// The model of the remote control, apart from the simulator (RemoteModel;
// the device that puts it on the radio is Remote, sim/devices/remote_device.h): it
// checks each command frame the robot sends (the decoder decides what is
// sound, and so what the link acknowledges), draws the sound ones on its
// screen, and keeps the last packed-bitmap file transferred to it for the
// bitmap command.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Internals/layout/geometry.h"
#include "sim/core/picture.h"
#include "sim/devices/remote_font.h"
#include "sim/devices/remote_frame.h"
#include "sim/devices/remote_screen.h"

namespace robosim::remote {

struct Settings {
    int width = MBX_REMOTE_WIDTH, height = MBX_REMOTE_HEIGHT; // what the runtime's text settings assume
    std::string font_path;         // empty: default_remote_font_path()
    std::shared_ptr<const PsfFont> font; // already loaded: font_path unused
};

// What the remote made of one frame.
struct FrameReport {
    bool sound = false;             // passed every check; drawn
    std::string error;              // why a frame was malformed
    std::vector<std::string> notes; // commands that drew nothing, and why
    std::vector<size_t> off_screen; // the text commands (indices into frame.commands) that ran past the screen
    Frame frame;
};

class RemoteModel {
public:
    explicit RemoteModel(Settings settings = {});

    // Checks the bytes of one frame as the remote does: "" when sound.
    static std::string check(const uint8_t *data, size_t size);
    // A frame that arrived: decoded, and drawn when sound. The link tells
    // retransmissions apart; they are not handed here again.
    FrameReport receive_frame(const uint8_t *data, size_t size);
    // A packed-bitmap file that arrived: kept when it parses (the bitmap
    // command draws from the last such file), otherwise refused.
    bool receive_file(const uint8_t *data, size_t size, std::string *why = nullptr);

    const Screen &screen() const { return screen_; }
    Picture picture() const { return screen_.picture(camera); }
    const PackedFile *images() const { return images_ ? &*images_ : nullptr; }
    const Settings &settings() const { return settings_; }
    uint64_t frames_drawn() const { return drawn_; }

    void save(StateWriter &w) const;
    void load(StateReader &r);

    // The camera picture behind transparent pixels; black when unset.
    std::function<void(int, int, uint8_t *)> camera;

private:
    Settings settings_;
    std::shared_ptr<const PsfFont> font_;
    Screen screen_;
    std::optional<PackedFile> images_;
    uint64_t drawn_ = 0;
};

} // namespace robosim::remote
