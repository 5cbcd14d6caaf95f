// The device models of the robot, in the order they are built. A new model
// adds one line here (after the models it uses).
#include "sim/audio_unit.h"
#include "sim/camera.h"
#include "sim/capture.h"
#include "sim/card.h"
#include "sim/clock.h"
#include "sim/drive.h"
#include "sim/gdb_server.h"
#include "sim/keys.h"
#include "sim/microphone.h"
#include "sim/radio.h"
#include "sim/recorder.h"
#include "sim/registers.h"
#include "sim/remote_device.h"
#include "sim/scenario_run.h"
#include "sim/signal_outputs.h"
#include "sim/timeline.h"
#include "sim/video.h"
#include "sim/world.h"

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
    sim.add<World>();
    sim.add<Timeline>();
    sim.add<SignalOutputs>();
    sim.add<ScenarioRun>();
    sim.add<Recorder>();
    sim.add<GdbServer>();
}

} // namespace robosim
