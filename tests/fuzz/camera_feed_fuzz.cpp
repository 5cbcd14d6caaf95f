// libFuzzer target of the camera's pictures as the simulator reads them: a
// numbered sequence of one to three PNG files (from 0 or from 1, sometimes
// with a picture past a gap), each either made by our own writer from the
// fuzzer's size and pixels (so that most of them pass libpng's checks and
// reach the limits, the resampling and the conversion) or the fuzzer's
// bytes as they are. Then:
// - the sequence holds exactly the pictures before the gap;
// - the feed is made exactly when every picture reads and, with
//   --camera-exact, is 160 x 120; otherwise it throws a runtime_error;
// - resampling keeps every channel within the source's range;
// - every frame is studio-range YUV, and a snapshot of the feed reads back
//   into another one as the same state.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "sim/core/picture.h"
#include "sim/core/state.h"
#include "sim/devices/camera.h"

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

void write_bytes(const std::string &path, const uint8_t *p, size_t n)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    check(std::fwrite(p, 1, n, f) == n);
    std::fclose(f);
}

// One picture's file: the fuzzer's bytes, or a picture of its size and colours.
std::vector<uint8_t> picture_file(fuzz::Input &in)
{
    const uint8_t kind = in.u8();
    if (kind & 1) {
        size_t n = std::min<size_t>(in.u8() | size_t(in.u8()) << 8, in.n);
        std::vector<uint8_t> bytes(in.p, in.p + n);
        in.p += n, in.n -= n;
        return bytes;
    }
    // Sides past the reader's limit of 4096 now and then; the area stays small.
    int w = 1 + int((in.u8() | unsigned(in.u8()) << 8) % 4200), h = 1 + int((in.u8() | unsigned(in.u8()) << 8) % 4200);
    if (kind & 2) w = 160, h = 120;
    h = std::max(1, std::min(h, 20000 / w));
    uint8_t colours[96];
    const size_t k = 3 + in.u8() % 94;
    for (size_t i = 0; i < k; i++) colours[i] = in.u8();
    robosim::Picture pic(w, h);
    for (size_t i = 0; i < pic.rgb.size(); i++) pic.rgb[i] = colours[(i * 7 + i / 3) % k];
    return robosim::encode_png(pic);
}

void check_resample(const robosim::Picture &pic)
{
    uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (size_t i = 0; i < pic.rgb.size(); i++) {
        lo[i % 3] = std::min(lo[i % 3], pic.rgb[i]);
        hi[i % 3] = std::max(hi[i % 3], pic.rgb[i]);
    }
    const robosim::Picture out = robosim::resample(pic, robosim::kFrameWidth, robosim::kFrameHeight);
    check(out.width == robosim::kFrameWidth && out.height == robosim::kFrameHeight);
    for (size_t i = 0; i < out.rgb.size(); i++) check(out.rgb[i] >= lo[i % 3] && out.rgb[i] <= hi[i % 3]);
}

void check_frame(const std::vector<uint8_t> &frame)
{
    for (size_t i = 0; i < frame.size(); i++) {
        const bool luma = i % 2 == 0;
        check(frame[i] >= 16 && frame[i] <= (luma ? 235 : 240));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("camera_feed_fuzz." + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string pattern = (dir / "frame%03d.png").string();
    auto numbered = [&](unsigned k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%03u.png", k);
        return (dir / name).string();
    };

    fuzz::Input in{data, size};
    const uint8_t flags = in.u8();
    const bool exact = flags & 1;
    const unsigned first = flags & 2 ? 1 : 0, count = 1 + in.u8() % 3;
    std::vector<std::string> paths;
    for (unsigned k = first; k < first + count; k++) {
        const std::vector<uint8_t> file = picture_file(in);
        write_bytes(numbered(k), file.data(), file.size());
        paths.push_back(numbered(k));
    }
    if (flags & 4) write_bytes(numbered(first + count + 1), data, size); // past a gap: never shown

    check(robosim::camera_pictures(pattern) == paths);
    bool readable = true, framed = true;
    for (const std::string &p : paths) {
        try {
            const robosim::Picture pic = robosim::read_png(p);
            check(pic.width > 0 && pic.height > 0 && pic.width <= 4096 && pic.height <= 4096);
            check(pic.rgb.size() == size_t(pic.width) * size_t(pic.height) * 3);
            framed &= pic.width == robosim::kFrameWidth && pic.height == robosim::kFrameHeight;
            check_resample(pic);
        } catch (const std::runtime_error &) {
            readable = false;
        }
    }

    robosim::CameraSettings settings;
    settings.source = pattern;
    settings.scale = !exact;
    std::unique_ptr<robosim::CameraFeed> feed;
    try {
        feed = std::make_unique<robosim::CameraFeed>(settings);
    } catch (const std::runtime_error &) {
    }
    check((feed != nullptr) == (readable && (framed || !exact)));
    if (!feed) return 0;
    check(feed->pictures() == count);
    std::vector<uint8_t> frame(robosim::kFrameBytes);
    for (uint64_t n = 0; n < count; n++) {
        feed->capture(n, frame.data());
        check_frame(frame);
        feed->sent(n, n * 50000000, frame.data());
    }
    robosim::StateWriter w;
    feed->save(w);
    robosim::CameraFeed again(settings);
    robosim::StateReader r(w.data(), robosim::StateUse::Resume);
    again.load(r);
    check(!r.failed() && r.at_end() && again.last_sent() == feed->last_sent());
    return 0;
}
