// robosim IMAGE [options]: runs a program image for the robot.
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "sim/front/gdb_server.h"
#include "sim/front/live.h"
#include "sim/front/moment_file.h"
#include "sim/front/replay.h"
#include "sim/front/scenario_run.h"
#include "sim/core/sim.h"

namespace {

std::atomic<int> stop_signal{0};
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// SIGINT, SIGTERM (as `timeout` sends) and SIGHUP end the run as a budget
// would: the trace is flushed and the summary printed, a paused or held
// run included. A second one ends robosim at once. The signals are taken
// by a thread of their own (blocked everywhere else, before any thread
// starts), which tells the run through the control interface.
void block_stop_signals(sigset_t &set)
{
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void stop_on_signals(robosim::Sim &sim, const sigset_t &set)
{
    sim.stop_on(&stop_signal);
    std::thread([&sim, set] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) return;
            if (stop_signal.exchange(sig)) std::_Exit(128 + sig);
            sim.control().close();
        }
    }).detach();
}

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
           "  4  an output file could not be written    16  unknown trap number\n"
           "  10 unmapped memory access                 20  instruction budget used up\n"
           "  11 undefined instruction                  21  virtual-time budget used up\n"
           "  12 jump outside the image's code          22  the per-frame routine did not return\n"
           "  23 the debugger killed the run            30  simulator error\n"
           "  128+N  stopped by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP)\n";
    sim.options().help(out);
    out << "\n"
           "Key masks (--keys, --key-file), as GetRemoteKeyStatus takes them; the remote's\n"
           "status word holds them from bit 8 up, so mask 1<<n is status bit 8+n:\n"
           "  mask    status bit   in the demo\n"
           "  0x01    8            trigger\n"
           "  0x04    10           trigger\n"
           "  0x08    11           trigger\n"
           "  0x100   16           stop\n";
}

} // namespace

int main(int argc, char **argv)
{
    sigset_t signals;
    block_stop_signals(signals);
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
        auto &moments = sim.device<robosim::SavedMoments>();
        if (std::string err = moments.take_arguments(args, sim.options()); !err.empty()) {
            std::cerr << "robosim: " << err << "\n";
            return int(robosim::Outcome::Usage);
        }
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
            std::cerr << "robosim: " << robosim::terminal_text(err) << "\n";
            return int(kind);
        }
        if (err = moments.resume(); !err.empty()) {
            std::cerr << "robosim: " << robosim::terminal_text(err) << "\n";
            return int(robosim::Outcome::Usage);
        }
        stop_on_signals(sim, signals);
        robosim::RunResult r = sim.run();
        std::cerr << "robosim: " << robosim::terminal_text(r.message) << "\n";
        if (!sim.settings().quiet) sim.print_summary(std::cerr);
        for (const std::string &e : sim.output_errors()) std::cerr << "robosim: error: " << robosim::terminal_text(e) << "\n";
        int status = r.status();
        if (auto &scenario = sim.device<robosim::ScenarioRun>(); scenario.active()) status = scenario.report(std::cout);
        if (replay.active()) {
            const int verdict = replay.finish(sim, std::cout);
            if (replay.checking()) status = verdict;
        }
        if (!stop_signal) sim.control().hold();
        return sim.output_errors().empty() ? status : int(robosim::Outcome::OutputFailed);
    } catch (const std::exception &e) {
        std::cerr << "robosim: simulator error: " << e.what() << "\n";
        return int(robosim::Outcome::Internal);
    }
}
