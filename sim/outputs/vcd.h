// The run's signals as a value-change dump for signal viewers: one module
// "robot", virtual time in nanoseconds, the values each signal takes.
#pragma once

#include <iosfwd>
#include <string>

#include "sim/outputs/signals.h"

namespace robosim {

void write_vcd(std::ostream &out, const Signals &signals);
// Returns "" or why the file could not be written.
std::string write_vcd(const std::string &path, const Signals &signals);

} // namespace robosim
