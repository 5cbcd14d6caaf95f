// WAV files for tests, made and read by sox: the peer that knows the format.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sound {

// Runs a shell command with its output to `out`; its exit status.
inline int shell(const std::string &cmd, const std::string &out = "/dev/null")
{
    int st = std::system((cmd + " >'" + out + "' 2>/dev/null").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A sound as sox reads it: signed 16-bit samples, channels interleaved.
// *ok tells whether sox could read the file.
inline std::vector<int16_t> samples(const std::filesystem::path &wav, bool *ok)
{
    const std::filesystem::path raw = wav.string() + ".raw";
    *ok = shell("sox '" + wav.string() + "' -t raw -e signed-integer -b 16 -L '" + raw.string() + "'") == 0;
    if (!*ok) return {};
    std::ifstream in(raw, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); i++) {
        s[i] = int16_t(uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
    }
    return s;
}

} // namespace sound
