// The device models of the robot, in the order they are built. A new model
// adds one line here (after the models it uses).
#include "sim/devices/audio_unit.h"
#include "sim/devices/camera.h"
#include "sim/devices/capture.h"
#include "sim/devices/card.h"
#include "sim/devices/debug_print.h"
#include "sim/core/clock.h"
#include "sim/devices/drive.h"
#include "sim/devices/formatter.h"
#include "sim/devices/keys.h"
#include "sim/devices/microphone.h"
#include "sim/devices/radio.h"
#include "sim/devices/registers.h"
#include "sim/devices/remote_device.h"
#include "sim/outputs/coverage.h"
#include "sim/outputs/profiler.h"
#include "sim/outputs/signal_outputs.h"
#include "sim/outputs/timeline.h"
#include "sim/devices/video.h"
#include "sim/world/world.h"

namespace robosim {

void add_devices(Sim &sim)
{
    sim.add<Clock>();
    sim.add<Keys>();
    sim.add<Drive>();
    sim.add<Card>();
    sim.add<Radio>();
    sim.add<Video>();
    sim.add<Camera>();
    sim.add<Capture>();
    sim.add<Registers>();
    sim.add<AudioUnit>();
    sim.add<Microphone>();
    sim.add<Remote>();
    sim.add<DebugPrint>();
    sim.add<Formatter>();
    sim.add<World>();
    sim.add<Timeline>();
    sim.add<SignalOutputs>();
    sim.add<Profiler>();
    sim.add<Coverage>();
}

} // namespace robosim
