// Random bytes as a frame received by the remote control. The decoder must
// never read past the bytes (AddressSanitizer sees the exact buffer), never
// crash, and pass (so have the radio acknowledge) or draw nothing malformed. An input whose first
// byte is odd is wrapped in a correct header and trailer first, so that the
// command parser sees arbitrary commands behind a checksum that holds.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/devices/remote.h"

using namespace robosim;
using namespace robosim::remote;

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

// The header, length, trailer and sum checks, written apart from the decoder.
bool frame_holds(const std::vector<uint8_t> &f)
{
    if (f.size() < 15 || f.size() > 2048 || std::memcmp(f.data(), "CMDS", 4) != 0) return false;
    if ((f[8] | f[9] << 8) != static_cast<int>(f.size())) return false;
    if (std::memcmp(f.data() + f.size() - 4, "ENDS", 4) != 0 || f[7] == 0) return false;
    uint32_t sum = 0;
    for (size_t i = 8; i < f.size(); i++) sum += f[i];
    return (sum & 0xFFFFFF) == static_cast<uint32_t>(f[4] | f[5] << 8 | f[6] << 16);
}

std::shared_ptr<const PsfFont> font()
{
    static auto f = std::make_shared<PsfFont>(PsfFont::load(default_remote_font_path()));
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> frame;
    if (size > 0 && (data[0] & 1)) {
        frame = {'C', 'M', 'D', 'S', 0, 0, 0, static_cast<uint8_t>(data[0] | 2), 0, 0};
        frame.insert(frame.end(), data + 1, data + size);
        frame.insert(frame.end(), {'E', 'N', 'D', 'S'});
        frame[8] = static_cast<uint8_t>(frame.size());
        frame[9] = static_cast<uint8_t>(frame.size() >> 8);
        uint32_t sum = 0;
        for (size_t i = 8; i < frame.size(); i++) sum += frame[i];
        frame[4] = static_cast<uint8_t>(sum), frame[5] = static_cast<uint8_t>(sum >> 8);
        frame[6] = static_cast<uint8_t>(sum >> 16);
    } else {
        frame.assign(data, data + size);
    }
    // Exactly the frame's bytes on the heap: one byte further is a fault.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[frame.size() ? frame.size() : 1]);
    if (!frame.empty()) std::memcpy(exact.get(), frame.data(), frame.size());

    Settings s;
    s.font = font();
    RemoteModel rc(s);
    // What the radio acknowledges: frames the remote's check passes.
    const std::string verdict = RemoteModel::check(exact.get(), frame.size());
    const FrameReport r = rc.receive_frame(exact.get(), frame.size());

    check(r.error == verdict);
    check(r.sound == verdict.empty());
    if (r.sound) {
        check(frame_holds(frame));
        // A sound frame decodes to exactly the commands that encode it.
        check(encode_frame(frame[7], r.frame.commands) == frame);
        check(!r.frame.commands.empty());
        const Code end = r.frame.commands.back().code;
        check(end == Code::Show || end == Code::Close);
        check(rc.frames_drawn() == 1);
    } else {
        check(rc.frames_drawn() == 0);
        check(rc.screen().writes() == 0);
    }
    return 0;
}
