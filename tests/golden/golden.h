// Golden pictures: a stored baseline PNG per case under tests/golden/. A
// mismatch leaves the actual picture and a diff image beside the build; with
// MBX_REBASELINE=1 in the environment (make rebaseline) the baseline is
// rewritten instead.
#pragma once

#include <string>

#include "sim/core/picture.h"

namespace golden {

struct Result {
    bool ok = false;
    std::string message; // what differs, and where the diff image went
};

// Compares pic with tests/golden/<name>.png.
Result check(const std::string &name, const robosim::Picture &pic);

} // namespace golden
