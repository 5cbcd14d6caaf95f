// The run's signals as a value-change dump for signal viewers: one module
// "robot", virtual time in nanoseconds, the values each signal takes.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "sim/outputs/signals.h"

namespace robosim {

// At most `limit` bytes (0: no limit) of whole time steps: past it a
// comment says so and the dump ends at the last step written. Returns
// whether it was cut.
bool write_vcd(std::ostream &out, const Signals &signals, uint64_t limit = 0);
// Returns "" or why the file could not be written; *cut tells a dump that
// reached its limit.
std::string write_vcd(const std::string &path, const Signals &signals, uint64_t limit = 0, bool *cut = nullptr);

} // namespace robosim
