// The profiler's files: collapsed stacks ("Start;Middle;Leaf 42", one line
// a calling context, for flame graphs and speedscope) and the callgrind
// format (costs by source line, call edges with counts and inclusive
// costs, events Ir and Cycles) for KCachegrind and callgrind_annotate.
#pragma once

#include <ostream>

#include "sim/core/machine.h"
#include "sim/outputs/call_tree.h"

namespace robosim {

// Weights are instructions, or cycles.
void write_collapsed(std::ostream &out, const CallTree &tree, bool cycles);

// Self costs come from the blocks that ran (by the function each lies in),
// calls from the tree; `command` names the run.
void write_callgrind(std::ostream &out, CallTree &tree, const Machine &m, const std::string &command);

} // namespace robosim
