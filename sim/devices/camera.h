// The robot's camera: frames from a PNG picture, a numbered sequence of PNG
// pictures, or a built-in test pattern, each turned into the 160 x 120 YUV
// 4:2:2 frame (BT.601, studio range) that the per-frame routine receives.
// After the routine, the frame is what the robot sends on: it can be written
// as PNG (every Nth frame, or the first frame at or after given times), and
// it is the picture behind the remote's screen where that is transparent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Internals/layout/geometry.h"
#include "sim/core/picture.h"
#include "sim/core/sim.h"

namespace robosim {

constexpr int kFrameWidth = MBX_VIDEO_WIDTH, kFrameHeight = MBX_VIDEO_HEIGHT;
constexpr size_t kFrameBytes = MBX_VIDEO_FRAME_BYTES;

// A frame is pairs of pixels, 4 bytes each: Y0, U, Y1, V (U and V shared by
// the pair and offset by 128). The conversions are BT.601's 8-bit integer
// forms, the same arithmetic as the runtime's compositor.
void rgb_to_yuv422(const Picture &pic, uint8_t *frame);
// One pixel's Y, U and V (U and V offset by 128) from its R, G, B.
void to_yuv(const uint8_t *rgb, int &y, int &u, int &v);
Picture yuv422_to_rgb(const uint8_t *frame);

// The built-in test pattern for frame number n: colour bars, a grey ramp
// with a square that moves with n, and a fine checkerboard.
Picture test_pattern(uint64_t n);

// A picture brought to width x height by averaging the source pixels that
// fall on each target pixel (the nearest one when enlarging).
Picture resample(const Picture &pic, int width, int height);

struct CameraSettings {
    // "" or "pattern": the test pattern. A path with a printf number
    // conversion ("run/frame%03d.png") names a sequence: the numbers from the
    // first that exists (0 or 1) up to the last before a gap, played in a loop.
    // Any other path is one picture shown in every frame.
    std::string source;
    bool scale = true;          // pictures of another size are resampled; false: refused
    std::string out_dir;        // where sent frames are written as PNG
    uint64_t every = 0;         // write every Nth sent frame (frames count from 1); 0: none
    std::vector<uint64_t> at_ns; // and the first frame sent at or after each of these times
};

// The picture files a camera source names, in the order they are shown
// (none for the pattern). Throws std::runtime_error for an empty sequence.
std::vector<std::string> camera_pictures(const std::string &source);

// The camera's pictures and the frames it has seen sent, apart from the
// simulator (host tests use it directly).
class CameraFeed {
public:
    // Loads the pictures; throws std::runtime_error on a missing, unreadable
    // or (without scale) wrongly sized picture.
    explicit CameraFeed(CameraSettings settings);

    // Before the per-frame routine: frame n (from 0) into the frame buffer.
    void capture(uint64_t n, uint8_t *frame) const;
    // After it: the frame as sent at time_ns; written as PNG if asked for,
    // and kept as the picture behind the remote's screen.
    void sent(uint64_t n, uint64_t time_ns, const uint8_t *frame);

    // The last frame sent (black before the first), and one pixel of it
    // for a screen of width x height.
    const Picture &last_sent() const;
    void background(int x, int y, int width, int height, uint8_t *rgb) const;
    // A function for the remote control's camera hook (a screen of that size).
    std::function<void(int, int, uint8_t *)> behind(int width, int height) const;

    const std::vector<std::string> &written() const { return written_; }
    size_t pictures() const { return frames_.size(); }

    void save(StateWriter &w) const;
    void load(StateReader &r);

private:
    CameraSettings settings_;
    std::vector<std::vector<uint8_t>> frames_; // converted once; empty: the pattern
    mutable std::vector<std::vector<uint8_t>> pattern_ = std::vector<std::vector<uint8_t>>(kFrameWidth - 8); // by square
    // The last frame as sent, turned into a picture only when one is asked
    // for: most runs never look at it.
    std::vector<uint8_t> last_frame_;
    mutable Picture last_;
    mutable bool last_stale_ = false; // last_frame_ is newer than last_
    size_t next_at_ = 0;
    std::vector<std::string> written_;
};

// The camera as a device of the simulator: fills every frame before the
// per-frame routine runs and takes it back after. Options --camera,
// --camera-exact, --frames-out, --frames-every, --frames-at.
//
// Another device can model what the camera looks at (the world): it offers
// its pictures with scene(), and they are the frames for --camera NAME and,
// while it is active, by default.
//
// The remote control's screen shows the camera where it is transparent: its
// model takes behind(width, height) as its camera picture.
class Camera : public Device {
public:
    explicit Camera(Sim &sim);
    const char *name() const override { return "camera"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    void add_options(Options &o) override;
    std::string start() override;
    void summarize(Summary &out) const override;

    CameraSettings settings;

    // Valid once the run has started.
    const CameraFeed &feed() const { return *feed_; }
    std::function<void(int, int, uint8_t *)> behind(int width, int height) const;

    // capture fills the 160 x 120 YUV frame of virtual time t.
    using SceneCapture = std::function<void(uint64_t time_ns, uint8_t *frame)>;
    void scene(std::string name, std::function<bool()> active, SceneCapture capture);

private:
    std::unique_ptr<CameraFeed> feed_;
    std::string scene_name_;
    std::function<bool()> scene_active_;
    SceneCapture scene_capture_;
    bool use_scene_ = false;
};

} // namespace robosim
