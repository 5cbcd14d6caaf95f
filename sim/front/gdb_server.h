// The debugger's server: gdb (or any client of its remote serial protocol)
// connects to 127.0.0.1:PORT and debugs the guest program.
//
// Threads. The socket has a thread of its own: it frames packets, answers
// acknowledgements and turns Ctrl-C into a stop request. Every command is
// handled on the run thread, posted through the control interface, while
// the run waits in a halt (Sim::on_halt, Control::halt): registers, memory
// (RAM only: no device model is called), breakpoints and watchpoints (at
// the machine level). The run stops before its first instruction and waits
// there for the debugger. One debugger at a time; after it detaches (or
// goes away) the run goes on without stops, and `kill` ends the run.
//
// Monitor commands (`monitor help`): time, keys, screen, frame,
// break-service, break-time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "sim/core/front_end.h"
#include "sim/core/sim.h"
#include "sim/front/gdb_session.h"

namespace robosim {

class GdbServer : public FrontEnd, private gdb::Target {
public:
    explicit GdbServer(Sim &sim);
    ~GdbServer() override;
    const char *name() const override { return "gdb"; }
    bool enabled() const override { return enabled_; }
    // Opens the listening socket: "" or an error. The banner names the port
    // it listens on (the one asked for, or the free one picked for 0).
    std::string attach(const std::string &image) override;
    std::vector<std::string> banner() const override;
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    std::string start() override;
    void finish() override;
    unsigned port() const { return port_; }

private:
    void add_options(Options &o);
    std::string listen();
    Sim &sim_;
    // gdb::Target, on the run thread while halted.
    gdb::Registers registers() override;
    void set_register(unsigned n, uint32_t value) override;
    bool read(uint32_t address, uint8_t *out, size_t n) override;
    bool write(uint32_t address, const uint8_t *in, size_t n) override;
    std::string point(gdb::Point type, uint32_t address, uint32_t length, bool insert) override;
    void resume(bool step) override;
    bool reverse(bool step) override;
    void kill() override;
    void detach() override;
    gdb::MonitorReply monitor(const std::string &command) override;

    // A monitor command: its name, arguments and help, and what it does.
    struct MonitorArgs {
        std::string word, arg, extra; // the command, its first argument, the rest
    };
    struct MonitorCommand {
        const char *name, *arguments, *help;
        gdb::MonitorReply (GdbServer::*action)(const MonitorArgs &);
    };
    static const MonitorCommand kMonitorCommands[];
    gdb::MonitorReply monitor_help(const MonitorArgs &);
    gdb::MonitorReply monitor_time(const MonitorArgs &);
    gdb::MonitorReply monitor_keys(const MonitorArgs &);
    gdb::MonitorReply monitor_picture(const MonitorArgs &);
    gdb::MonitorReply monitor_break_service(const MonitorArgs &);
    gdb::MonitorReply monitor_break_time(const MonitorArgs &);
    gdb::MonitorReply monitor_history(const MonitorArgs &);
    gdb::MonitorReply monitor_seek(const MonitorArgs &);
    gdb::MonitorReply monitor_reset(const MonitorArgs &);

    void on_halt(const Sim::Halt &h);
    void socket_thread();
    void serve_client(int fd);
    void send_packet(int fd, const std::string &payload);
    void push_out(std::string payload); // run thread: a stop or exit reply for the client

    bool enabled_ = false;
    unsigned port_ = 0;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1}; // run thread -> socket thread
    std::thread thread_;
    gdb::Session session_;

    // Run thread state.
    bool detached_ = false;
    std::set<std::string> break_services_;

    // Shared between the threads.
    std::mutex mutex_;
    std::condition_variable halted_cv_;
    bool halted_ = false;    // the run has stopped before its first instruction
    std::deque<std::string> out_;
    bool waiting_ = false;   // the client resumed and waits for a stop reply
    bool connected_ = false; // a client is there
    bool ended_ = false;     // the run is over
    std::string exit_reply_;
    std::atomic<bool> stopping_{false};
};

} // namespace robosim
