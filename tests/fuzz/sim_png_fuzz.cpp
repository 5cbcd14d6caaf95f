// libFuzzer target of the simulator's PNG reader (camera pictures, golden
// baselines): any bytes as a PNG file. It reads a picture no larger than
// its limit, whose pixels fill it exactly, or throws a runtime_error.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "sim/core/picture.h"

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("sim_png_fuzz." + std::to_string(getpid()) + ".png")).string();
    FILE *f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    check(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);
    try {
        robosim::Picture pic = robosim::read_png(path);
        check(pic.width > 0 && pic.height > 0 && pic.width <= 4096 && pic.height <= 4096);
        check(pic.rgb.size() == size_t(pic.width) * size_t(pic.height) * 3);
    } catch (const std::runtime_error &) {
    }
    return 0;
}
