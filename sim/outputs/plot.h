// A picture of the run: its signals in stacked lanes against virtual time
// (both motors, the light, the keys held, frames sent and acknowledged, the
// per-frame routine's instructions, the audio level, warnings as marks),
// labelled in the remote's console font.
#pragma once

#include <string>

#include "sim/core/picture.h"
#include "sim/devices/remote_font.h"
#include "sim/outputs/signals.h"

namespace robosim {

Picture plot_picture(const Signals &signals, const PsfFont &font);

} // namespace robosim
