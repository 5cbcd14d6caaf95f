// robosim IMAGE [options]: runs a program image for the robot.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "sim/core/sim.h"
#include "sim/front/front_ends.h"

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// SIGINT, SIGTERM (as `timeout` sends) and SIGHUP end the run as a budget
// would: the trace is flushed and the summary printed, a paused or held
// run included. A second one ends robosim at once. They are blocked in
// every thread (before any starts) and taken by one thread of main's own,
// which stops the run through the control interface; main joins it before
// the run goes away.
void block_stop_signals(sigset_t &set)
{
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

class StopSignals {
public:
    explicit StopSignals(const sigset_t &set) : signals_(signalfd(-1, &set, SFD_CLOEXEC))
    {
        if (pipe2(quit_, O_CLOEXEC) != 0) quit_[0] = quit_[1] = -1;
    }
    ~StopSignals()
    {
        if (thread_.joinable()) {
            (void)!write(quit_[1], "x", 1);
            thread_.join();
        }
        for (int fd : {signals_, quit_[0], quit_[1]}) {
            if (fd >= 0) close(fd);
        }
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    void start(robosim::Control &control)
    {
        if (signals_ < 0 || quit_[0] < 0) return;
        thread_ = std::thread([this, &control] { take(control); });
    }

private:
    void take(robosim::Control &control) const
    {
        pollfd fds[2] = {{signals_, POLLIN, 0}, {quit_[0], POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            signalfd_siginfo info{};
            if (read(signals_, &info, sizeof info) != ssize_t(sizeof info)) continue;
            const int sig = int(info.ssi_signo);
            if (control.stop_signal()) std::_Exit(128 + sig);
            control.stop(sig);
        }
    }

    int signals_ = -1;
    int quit_[2] = {-1, -1};
    std::thread thread_;
};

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
        robosim::FrontEnds front_ends(sim);
        StopSignals stop_signals(signals); // joined before the run goes away
        std::vector<std::string> args(argv + 1, argv + argc);
        for (const std::string &a : args) {
            if (a == "--help" || a == "-h") {
                usage(std::cout, sim);
                return 0;
            }
        }
        auto refuse = [](const std::string &err) {
            std::cerr << "robosim: " << err << "\n";
            return int(robosim::Outcome::Usage);
        };
        if (std::string err = front_ends.moments.take_arguments(args, sim.options()); !err.empty()) return refuse(err);
        if (std::string err = front_ends.replay.take(args); !err.empty()) return refuse(err);
        std::vector<std::string> positional;
        std::string err = sim.options().parse(args, positional);
        if (err.empty() && positional.size() != 1) err = "give one image to run: robosim IMAGE [options] (see --help)";
        if (err.empty()) err = front_ends.attach(positional[0], std::cerr);
        if (!err.empty()) return refuse(err);
        robosim::Outcome kind = robosim::Outcome::ImageRefused;
        err = sim.load(positional[0], &kind);
        if (!err.empty()) {
            std::cerr << "robosim: " << robosim::terminal_text(err) << "\n";
            return int(kind);
        }
        if (err = front_ends.moments.resume(); !err.empty()) {
            std::cerr << "robosim: " << robosim::terminal_text(err) << "\n";
            return int(robosim::Outcome::Usage);
        }
        stop_signals.start(sim.control());
        robosim::RunResult r = sim.run();
        std::cerr << "robosim: " << robosim::terminal_text(r.message) << "\n";
        if (!sim.settings().quiet) sim.print_summary(std::cerr);
        for (const std::string &e : sim.output_errors()) std::cerr << "robosim: error: " << robosim::terminal_text(e) << "\n";
        const int status = front_ends.report(std::cout, r.status());
        if (!sim.control().stop_signal()) sim.control().hold();
        return sim.output_errors().empty() ? status : int(robosim::Outcome::OutputFailed);
    } catch (const std::exception &e) {
        std::cerr << "robosim: simulator error: " << e.what() << "\n";
        return int(robosim::Outcome::Internal);
    }
}
