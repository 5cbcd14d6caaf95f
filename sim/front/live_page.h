// The live page's files, built into robosim (sim/front/live_page/): plain HTML,
// CSS and JavaScript, served as they are.
#pragma once

#include <cstddef>
#include <vector>

namespace robosim {

struct LivePageFile {
    const char *path; // as requested: "/", "/live.js", ...
    const char *type; // its content type
    const unsigned char *bytes;
    size_t size;
};

const std::vector<LivePageFile> &live_page_files();

} // namespace robosim
