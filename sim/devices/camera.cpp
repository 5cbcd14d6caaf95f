#include "sim/devices/camera.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "sim/devices/video.h"

namespace robosim {

namespace {

int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

void to_rgb(int y, int u, int v, uint8_t *p)
{
    const int yd = 298 * (y - 16), ud = u - 128, vd = v - 128;
    p[0] = uint8_t(clamp255((yd + 409 * vd + 128) >> 8));
    p[1] = uint8_t(clamp255((yd - 100 * ud - 208 * vd + 128) >> 8));
    p[2] = uint8_t(clamp255((yd + 516 * ud + 128) >> 8));
}

// The sequence's file for number k, from a path with one printf conversion.
std::string numbered(const std::string &pattern, unsigned k)
{
    std::vector<char> buf(pattern.size() + 32);
    std::snprintf(buf.data(), buf.size(), pattern.c_str(), k);
    return buf.data();
}

bool is_sequence(const std::string &path)
{
    const size_t pc = path.find('%');
    if (pc == std::string::npos) return false;
    size_t i = pc + 1;
    while (i < path.size() && std::isdigit(static_cast<unsigned char>(path[i]))) i++;
    if (i >= path.size() || (path[i] != 'd' && path[i] != 'u')) return false;
    return path.find('%', i) == std::string::npos;
}

} // namespace

void to_yuv(const uint8_t *p, int &y, int &u, int &v)
{
    const int r = p[0], g = p[1], b = p[2];
    y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
    u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
    v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

void rgb_to_yuv422(const Picture &pic, uint8_t *frame)
{
    for (int y = 0; y < kFrameHeight; y++)
        for (int x = 0; x < kFrameWidth; x += 2) {
            int y0, u0, v0, y1, u1, v1;
            to_yuv(pic.at(x, y), y0, u0, v0);
            to_yuv(pic.at(x + 1, y), y1, u1, v1);
            uint8_t *q = frame + (size_t(y) * kFrameWidth + x) * 2;
            q[0] = uint8_t(y0);
            q[1] = uint8_t((u0 + u1 + 1) >> 1);
            q[2] = uint8_t(y1);
            q[3] = uint8_t((v0 + v1 + 1) >> 1);
        }
}

Picture yuv422_to_rgb(const uint8_t *frame)
{
    Picture pic(kFrameWidth, kFrameHeight);
    for (int y = 0; y < kFrameHeight; y++)
        for (int x = 0; x < kFrameWidth; x += 2) {
            const uint8_t *q = frame + (size_t(y) * kFrameWidth + x) * 2;
            to_rgb(q[0], q[1], q[3], pic.at(x, y));
            to_rgb(q[2], q[1], q[3], pic.at(x + 1, y));
        }
    return pic;
}

Picture test_pattern(uint64_t n)
{
    static const uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                       {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
    Picture pic(kFrameWidth, kFrameHeight);
    const int square = int((n * 4) % (kFrameWidth - 8));
    for (int y = 0; y < kFrameHeight; y++)
        for (int x = 0; x < kFrameWidth; x++) {
            uint8_t *p = pic.at(x, y);
            if (y < 80) {
                std::copy(bars[x / 20], bars[x / 20] + 3, p);
            } else if (y < 100) {
                const bool in_square = x >= square && x < square + 8 && y >= 86 && y < 94;
                const uint8_t g = in_square ? 255 : uint8_t(16 + x * 219 / (kFrameWidth - 1));
                p[0] = in_square ? 255 : g, p[1] = in_square ? 128 : g, p[2] = in_square ? 0 : g;
            } else {
                const uint8_t g = ((x / 2 + y / 2) % 2) ? 200 : 40;
                p[0] = p[1] = p[2] = g;
            }
        }
    return pic;
}

Picture resample(const Picture &pic, int width, int height)
{
    Picture out(width, height);
    for (int y = 0; y < height; y++) {
        const int y0 = int(int64_t(y) * pic.height / height);
        const int y1 = std::max(y0 + 1, int(int64_t(y + 1) * pic.height / height));
        for (int x = 0; x < width; x++) {
            const int x0 = int(int64_t(x) * pic.width / width);
            const int x1 = std::max(x0 + 1, int(int64_t(x + 1) * pic.width / width));
            unsigned sum[3] = {0, 0, 0}, count = 0;
            for (int sy = y0; sy < y1; sy++)
                for (int sx = x0; sx < x1; sx++, count++)
                    for (int c = 0; c < 3; c++) sum[c] += pic.at(sx, sy)[c];
            for (int c = 0; c < 3; c++) out.at(x, y)[c] = uint8_t((sum[c] + count / 2) / count);
        }
    }
    return out;
}

std::vector<std::string> camera_pictures(const std::string &src)
{
    std::vector<std::string> paths;
    if (src.empty() || src == "pattern") {
        // the test pattern, made frame by frame
    } else if (is_sequence(src)) {
        unsigned k = std::filesystem::exists(numbered(src, 0)) ? 0 : 1;
        for (; std::filesystem::exists(numbered(src, k)); k++) paths.push_back(numbered(src, k));
        if (paths.empty()) throw std::runtime_error("no picture " + numbered(src, 0) + " or " + numbered(src, 1));
    } else {
        paths.push_back(src);
    }
    return paths;
}

CameraFeed::CameraFeed(CameraSettings settings) : settings_(std::move(settings)), last_(kFrameWidth, kFrameHeight)
{
    for (const std::string &path : camera_pictures(settings_.source)) {
        Picture pic = read_png(path);
        if (pic.width != kFrameWidth || pic.height != kFrameHeight) {
            if (!settings_.scale)
                throw std::runtime_error(path + " is " + std::to_string(pic.width) + " x " +
                                         std::to_string(pic.height) + ", not 160 x 120");
            pic = resample(pic, kFrameWidth, kFrameHeight);
        }
        frames_.emplace_back(kFrameBytes);
        rgb_to_yuv422(pic, frames_.back().data());
    }
    std::sort(settings_.at_ns.begin(), settings_.at_ns.end());
    if (!settings_.out_dir.empty() && (settings_.every || !settings_.at_ns.empty()))
        std::filesystem::create_directories(settings_.out_dir);
}

void CameraFeed::capture(uint64_t n, uint8_t *frame) const
{
    if (frames_.empty()) {
        // The pattern moves its square four columns a frame and so repeats:
        // each of its frames is made once.
        const uint64_t square = (n * 4) % (kFrameWidth - 8);
        std::vector<uint8_t> &f = pattern_[square];
        if (f.empty()) {
            f.resize(kFrameBytes);
            rgb_to_yuv422(test_pattern(n), f.data());
        }
        std::copy(f.begin(), f.end(), frame);
    } else {
        const std::vector<uint8_t> &f = frames_[n % frames_.size()];
        std::copy(f.begin(), f.end(), frame);
    }
}

void CameraFeed::sent(uint64_t n, uint64_t time_ns, const uint8_t *frame)
{
    last_frame_.assign(frame, frame + kFrameBytes);
    last_stale_ = true;
    bool write = settings_.every && (n + 1) % settings_.every == 0;
    while (next_at_ < settings_.at_ns.size() && settings_.at_ns[next_at_] <= time_ns) {
        write = true;
        next_at_++;
    }
    if (write && !settings_.out_dir.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%06llu.png", static_cast<unsigned long long>(n + 1));
        const std::string path = (std::filesystem::path(settings_.out_dir) / name).string();
        write_png(path, last_sent());
        written_.push_back(path);
    }
}

const Picture &CameraFeed::last_sent() const
{
    if (last_stale_) {
        last_ = yuv422_to_rgb(last_frame_.data());
        last_stale_ = false;
    }
    return last_;
}

void CameraFeed::background(int x, int y, int width, int height, uint8_t *rgb) const
{
    const int fx = int(int64_t(x) * kFrameWidth / width), fy = int(int64_t(y) * kFrameHeight / height);
    const uint8_t *p = last_sent().at(std::clamp(fx, 0, kFrameWidth - 1), std::clamp(fy, 0, kFrameHeight - 1));
    std::copy(p, p + 3, rgb);
}

std::function<void(int, int, uint8_t *)> CameraFeed::behind(int width, int height) const
{
    return [this, width, height](int x, int y, uint8_t *rgb) { background(x, y, width, height, rgb); };
}

// ---- The device ------------------------------------------------------------

Camera::Camera(Sim &sim) : Device(sim)
{
    sim.readout().camera = [this] { return feed().last_sent(); };
    Video &video = sim.device<Video>();
    video.before_frame([this](VideoFrame &f) {
        if (use_scene_) scene_capture_(f.time_ns, f.bytes);
        else feed_->capture(f.number - 1, f.bytes);
    });
    video.after_frame([this](const VideoFrame &f) {
        const size_t before = feed_->written().size();
        feed_->sent(f.number - 1, f.time_ns, f.bytes);
        if (feed_->written().size() != before)
            sim_.trace()
                .event<events::Camera>()
                .set(events::Camera::frame, f.number)
                .set(events::Camera::png,
                     std::filesystem::path(feed_->written().back()).filename().string()); // in --frames-out
    });
}

void Camera::add_options(Options &o)
{
    o.group("Camera pictures");
    o.text("camera", "SOURCE",
           "the camera's picture: a PNG file, a numbered sequence (a path with %d, e.g. run/f%03d.png, played in a "
           "loop), 'pattern' for the test pattern, or 'world' for the view in the world (default: the world when one "
           "is loaded, else the pattern)",
           settings.source, Options::Input, [this](const std::string &v, std::vector<std::string> &files) {
               if (v == scene_name_) return std::string(); // the scene's view: no pictures
               try {
                   files = camera_pictures(v);
               } catch (const std::exception &e) {
                   return std::string(e.what());
               }
               return std::string();
           });
    o.flag("camera-exact", "refuse pictures that are not 160 x 120 instead of resampling them",
           [this] { settings.scale = false; });
    o.text("frames-out", "DIR",
           "write composited camera frames as PNG into DIR (frameNNNNNN.png): every frame, unless --frames-every or "
           "--frames-at choose",
           settings.out_dir, Options::Output);
    o.number("frames-every", "N", "with --frames-out: write every Nth frame", settings.every, Options::Output);
    o.add("frames-at", "T,T...", "write the first frame at or after each of these virtual times (e.g. 0.5s,2s)",
          [this](const std::string &v) -> std::string {
              size_t from = 0;
              while (from <= v.size()) {
                  const size_t comma = std::min(v.find(',', from), v.size());
                  uint64_t ns;
                  if (!parse_duration(v.substr(from, comma - from), ns)) return "--frames-at takes times such as 0.5s,2s";
                  settings.at_ns.push_back(ns);
                  from = comma + 1;
              }
              return "";
          }, Options::Output);
    o.repeatable("frames-at");
}

std::string Camera::start()
{
    if ((settings.every || !settings.at_ns.empty()) && settings.out_dir.empty())
        return "--frames-every and --frames-at need --frames-out";
    if (!settings.out_dir.empty() && !settings.every && settings.at_ns.empty()) settings.every = 1;
    const bool named = !scene_name_.empty() && settings.source == scene_name_;
    if (named && !scene_active_()) return "--camera " + scene_name_ + ": no " + scene_name_ + " is loaded";
    use_scene_ = named || (settings.source.empty() && scene_active_ && scene_active_());
    CameraSettings feed = settings;
    if (use_scene_) feed.source = "pattern"; // the scene fills the frames; the feed keeps and writes those sent
    try {
        feed_ = std::make_unique<CameraFeed>(feed);
    } catch (const std::exception &e) {
        return e.what();
    }
    return "";
}

void Camera::summarize(Summary &out) const
{
    if (!feed_ || feed_->written().empty()) return;
    out.add("camera", grouped(feed_->written().size()) + " frames written to " + settings.out_dir);
}

void Camera::scene(std::string name, std::function<bool()> active, SceneCapture capture)
{
    scene_name_ = std::move(name);
    scene_active_ = std::move(active);
    scene_capture_ = std::move(capture);
}

std::function<void(int, int, uint8_t *)> Camera::behind(int width, int height) const
{
    return [this, width, height](int x, int y, uint8_t *rgb) {
        if (feed_) {
            feed_->background(x, y, width, height, rgb);
        } else {
            rgb[0] = rgb[1] = rgb[2] = 0;
        }
    };
}

// The last frame as its bytes, or before any frame was sent (or after a
// moment that held none) as the picture: a moment costs no conversion.
void CameraFeed::save(StateWriter &w) const
{
    w.u64(next_at_);
    if (!last_frame_.empty()) {
        w.u8(1);
        w.str(std::string_view(reinterpret_cast<const char *>(last_frame_.data()), last_frame_.size()));
    } else {
        w.u8(0);
        w.u64(uint64_t(last_.width));
        w.u64(uint64_t(last_.height));
        w.str(std::string_view(reinterpret_cast<const char *>(last_.rgb.data()), last_.rgb.size()));
    }
    w.u64(written_.size());
    for (const std::string &s : written_) w.str(s);
}

void CameraFeed::load(StateReader &r)
{
    next_at_ = size_t(r.u64());
    if (r.u8() == 1) {
        const std::string_view f = r.bytes(size_t(r.count()));
        const auto *u = reinterpret_cast<const uint8_t *>(f.data());
        if (f.size() == kFrameBytes) {
            last_frame_.assign(u, u + f.size());
            last_stale_ = true;
        } else { // damaged: never a frame shorter than the conversion reads
            r.fail();
            last_frame_.clear();
            last_stale_ = false;
        }
    } else {
        last_.width = int(r.u64());
        last_.height = int(r.u64());
        const std::string_view rgb = r.bytes(size_t(r.count()));
        const auto *u = reinterpret_cast<const uint8_t *>(rgb.data());
        last_.rgb.assign(u, u + rgb.size());
        if (last_.rgb.size() != size_t(last_.width) * size_t(last_.height) * 3) r.fail();
        last_frame_.clear();
        last_stale_ = false;
    }
    written_.clear();
    for (uint64_t n = r.count(8); n > 0; n--) written_.push_back(r.str());
}

void Camera::save(StateWriter &w) const
{
    w.flag(feed_ != nullptr);
    if (feed_) feed_->save(w);
}

void Camera::load(StateReader &r)
{
    if (r.flag() != (feed_ != nullptr)) return r.fail();
    if (feed_) feed_->load(r);
}

} // namespace robosim
