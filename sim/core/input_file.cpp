#include "sim/core/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace robosim {

std::string read_input_file(const std::string &path, uint64_t bound, const std::string &what, std::string &out)
{
    out.clear();
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return "cannot read " + what + " " + path + ": " + std::strerror(errno);
    char chunk[65536];
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, f.get());
        if (out.size() + n > bound) {
            out.clear();
            return what + " " + path + " is larger than " + std::to_string(bound / kMiB) + " MiB";
        }
        out.append(chunk, n);
        if (n < sizeof chunk) break;
    }
    if (std::ferror(f.get())) return "cannot read " + what + " " + path + ": " + std::strerror(errno);
    return "";
}

} // namespace robosim
