#include "sim/core/event_json.h"

namespace robosim {

namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not one.
size_t utf8_length(const std::string &s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
    }
    return n;
}

} // namespace

nlohmann::json event_json(const std::string &line)
{
    std::string clean;
    for (size_t i = 0; i < line.size();) {
        const size_t n = utf8_length(line, i);
        if (n) clean.append(line, i, n), i += n;
        else clean += '?', i++;
    }
    return nlohmann::json::parse(clean, nullptr, false);
}

} // namespace robosim
