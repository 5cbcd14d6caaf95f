#include "golden.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace golden {

namespace fs = std::filesystem;

Result check(const std::string &name, const robosim::Picture &pic)
{
    const fs::path baseline = fs::path(MBX_GOLDEN_DIR) / (name + ".png");
    const fs::path out = fs::path(MBX_GOLDEN_OUT);
    const char *re = std::getenv("MBX_REBASELINE");
    if (re && std::string(re) == "1") {
        robosim::write_png(baseline.string(), pic);
        return {true, "rewrote " + baseline.string()};
    }
    if (!fs::exists(baseline)) {
        return {false, "no baseline " + baseline.string() + " (make rebaseline writes it)"};
    }
    robosim::Picture want;
    try {
        want = robosim::read_png(baseline.string());
    } catch (const std::exception &e) {
        return {false, e.what()};
    }
    const size_t differ = robosim::count_differences(want, pic);
    if (differ == 0) return {true, ""};
    fs::create_directories(out);
    const fs::path actual = out / (name + ".actual.png"), diff = out / (name + ".diff.png");
    robosim::write_png(actual.string(), pic);
    robosim::write_png(diff.string(), robosim::diff_picture(want, pic));
    return {false, std::to_string(differ) + " pixels differ from " + baseline.string() + "; see " + actual.string() +
                       " and " + diff.string()};
}

} // namespace golden
