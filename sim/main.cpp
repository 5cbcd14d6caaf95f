// robosim IMAGE [options]: runs a program image for the robot.
#include <iostream>
#include <string>
#include <vector>

#include "sim/gdb_server.h"
#include "sim/live.h"
#include "sim/replay.h"
#include "sim/scenario_run.h"
#include "sim/sim.h"

namespace {

void usage(std::ostream &out, robosim::Sim &sim)
{
    out << "usage: robosim IMAGE [options]\n"
           "       robosim --replay FILE [--replay-check] [options]\n"
           "\n"
           "Runs a program image for the robot (an ARM ELF linked for 0x200000, such as\n"
           "build/arm/appimage) on an emulated ARM926 with a model of the robot's firmware:\n"
           "virtual time, remote control keys, motors and light, the SD card as a host\n"
           "folder, the radio link to the remote, the camera's per-frame routine.\n"
           "Prints one result line and a summary on standard error.\n"
           "\n"
           "Exit status:\n"
           "  0  the image called the exit service     13  stack overflow into a guard region\n"
           "  2  bad command line or setting            14  other processor exception\n"
           "  3  not a program image for the robot      15  bad pointer handed to a service\n"
           "  10 unmapped memory access                 16  unknown trap number\n"
           "  11 undefined instruction                  20  instruction budget used up\n"
           "  12 jump outside the image's code          21  virtual-time budget used up\n"
           "  22 the per-frame routine did not return   23  the debugger killed the run\n"
           "  30 simulator error\n";
    sim.options().help(out);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        robosim::Sim sim;
        robosim::LiveView live(sim);
        std::vector<std::string> args(argv + 1, argv + argc);
        for (const std::string &a : args) {
            if (a == "--help" || a == "-h") {
                usage(std::cout, sim);
                return 0;
            }
        }
        robosim::Replay replay;
        if (std::string err = replay.take(args, sim.options()); !err.empty()) {
            std::cerr << "robosim: " << err << "\n";
            return int(robosim::Outcome::Usage);
        }
        std::vector<std::string> positional;
        std::string err = sim.options().parse(args, positional);
        if (err.empty() && positional.size() != 1) err = "give one image to run: robosim IMAGE [options] (see --help)";
        if (!err.empty()) {
            std::cerr << "robosim: " << err << "\n";
            return int(robosim::Outcome::Usage);
        }
        // The debugger's line comes first: a script waits for it.
        if (auto &gdb = sim.device<robosim::GdbServer>(); gdb.enabled()) {
            if (err = gdb.listen(); !err.empty()) {
                std::cerr << "robosim: " << err << "\n";
                return int(robosim::Outcome::Usage);
            }
            std::cerr << "gdb: listening on 127.0.0.1:" << gdb.port() << std::endl;
        }
        if (live.enabled()) {
            if (err = live.start(); !err.empty()) {
                std::cerr << "robosim: " << err << "\n";
                return int(robosim::Outcome::Usage);
            }
            for (const std::string &line : live.banner()) std::cerr << line << std::endl;
        }
        if (replay.active()) err = replay.attach(sim, positional[0]);
        if (!err.empty()) {
            std::cerr << "robosim: " << err << "\n";
            return int(robosim::Outcome::Usage);
        }
        robosim::Outcome kind = robosim::Outcome::ImageRefused;
        err = sim.load(positional[0], &kind);
        if (!err.empty()) {
            std::cerr << "robosim: " << err << "\n";
            return int(kind);
        }
        robosim::RunResult r = sim.run();
        std::cerr << "robosim: " << r.message << "\n";
        if (!sim.settings().quiet) sim.print_summary(std::cerr);
        int status = r.status();
        if (auto &scenario = sim.device<robosim::ScenarioRun>(); scenario.active()) status = scenario.report(std::cout);
        if (replay.active()) {
            const int verdict = replay.finish(sim, std::cout);
            if (replay.checking()) status = verdict;
        }
        sim.control().hold();
        return status;
    } catch (const std::exception &e) {
        std::cerr << "robosim: simulator error: " << e.what() << "\n";
        return int(robosim::Outcome::Internal);
    }
}
