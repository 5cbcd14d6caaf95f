// Random text as a world file. The parser must refuse it with a message or
// accept it; an accepted world must then move and be seen without a fault:
// a few steps into whatever the file put around the start, and one frame.
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/devices/camera.h"
#include "sim/world/world_file.h"
#include "sim/world/world_motion.h"
#include "sim/world/world_view.h"

using namespace robosim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    WorldSetup w;
    if (!parse_world(std::string(reinterpret_cast<const char *>(data), size), w).empty()) return 0; // refused, saying why
    Motion m(w);
    const bool free_at_start = m.overlapping().empty();
    for (int i = 0; i < 50; i++) m.step(0.001, i < 25 ? 1e9 : -1e9, i % 10 ? 1e9 : 0);
    const Pose &p = m.pose();
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.heading)) std::abort();
    // A robot that started free never ends overlapping anything.
    if (free_at_start && !m.overlapping().empty()) std::abort();
    std::vector<uint8_t> frame(kFrameBytes);
    render_frame(w, p, true, frame.data());
    return 0;
}
