// Files a user names (scenarios, key scripts, recordings, worlds) are read
// whole but never past a bound: /dev/zero or a huge file is refused with a
// message after at most bound + one chunk of memory, not read to the end.
#pragma once

#include <cstdint>
#include <string>

namespace robosim {

constexpr uint64_t kMiB = uint64_t(1) << 20;

// Reads `path` into `out`; returns "" or an error naming the file as `what`
// ("the scenario", "the recording").
std::string read_input_file(const std::string &path, uint64_t bound, const std::string &what, std::string &out);

} // namespace robosim
