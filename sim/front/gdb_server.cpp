#include "sim/front/gdb_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <sstream>

#include "sim/core/clock.h"
#include "sim/core/control.h"
#include "sim/front/gdb_packet.h"
#include "sim/core/picture.h"
#include "sim/devices/keys.h"

namespace robosim {

namespace {

const int kCoreIds[gdb::kCoreRegisters] = {
    UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};

// gdb's own signal numbers in stop replies.
constexpr int kSigInt = 2, kSigIll = 4, kSigTrap = 5, kSigSegv = 11, kSigXcpu = 24;

int fault_signal(Outcome o)
{
    switch (o) {
    case Outcome::Undefined:
    case Outcome::UnknownTrap: return kSigIll;
    case Outcome::Exception: return kSigTrap;
    case Outcome::RoutineBudget: return kSigXcpu;
    default: return kSigSegv; // unmapped, jump outside, stack overflow, bad pointer
    }
}

void send_all(int fd, const std::string &bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return; // the client went away: the reader notices
        at += size_t(n);
    }
}

// Any local program can connect to the server: the files it asks for are
// written only below robosim's working folder, with no way out through
// "..", an absolute path or a symbolic link.
bool below_working_folder(const std::string &name)
{
    namespace fs = std::filesystem;
    const fs::path p = fs::path(name).lexically_normal();
    if (p.empty() || p.is_absolute() || *p.begin() == "..") return false;
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::current_path(ec), ec);
    const fs::path target = fs::weakly_canonical(fs::current_path(ec) / p, ec);
    if (ec) return false;
    auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    return b == base.end() && t != target.end();
}

} // namespace

GdbServer::GdbServer(Sim &sim) : sim_(sim), session_(*this) { add_options(sim.options()); }

GdbServer::~GdbServer()
{
    // After the run's end the client hears of it and leaves in its own time.
    {
        std::lock_guard lock(mutex_);
        if (!ended_) stopping_ = true;
    }
    halted_cv_.notify_all();
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listen_fd_, wake_[0], wake_[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

void GdbServer::add_options(Options &o)
{
    o.group("Debugger");
    o.add("gdb", "PORT",
          "wait for gdb on 127.0.0.1:PORT (0: a free port) before the first instruction; the first line on "
          "standard error names the port",
          [this](const std::string &v) {
              uint64_t n;
              if (!parse_uint(v, n) || n > 65535) return std::string("--gdb wants a port number (0 to 65535)");
              enabled_ = true;
              port_ = unsigned(n);
              return std::string();
          }, Options::FrontEnd);
}

std::string GdbServer::attach(const std::string &) { return listen(); }

std::vector<std::string> GdbServer::banner() const { return {"gdb: listening on 127.0.0.1:" + std::to_string(port_)}; }

std::string GdbServer::listen()
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return std::string("gdb: no socket: ") + std::strerror(errno);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listen_fd_, 1) != 0) {
        return "gdb: cannot listen on 127.0.0.1:" + std::to_string(port_) + ": " + std::strerror(errno);
    }
    socklen_t len = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return std::string("gdb: no pipe: ") + std::strerror(errno);
    return "";
}

std::string GdbServer::start()
{
    if (!enabled_) return "";
    if (listen_fd_ < 0) {
        if (std::string err = listen(); !err.empty()) return err;
    }
    sim_.on_halt([this](const Sim::Halt &h) { on_halt(h); });
    sim_.services().observe([this](const ServiceCall &c) {
        if (!break_services_.empty() && c.info && break_services_.erase(c.info->name)) {
            sim_.machine().stop_for_debugger({DebugStop::Breakpoint});
        }
    });
    sim_.control().attach(false);
    // Moments to go back to: reverse stepping and continuing.
    sim_.keep_history();
    // Stopped before the first instruction, until the debugger resumes.
    sim_.machine().stop_for_debugger({DebugStop::Breakpoint});
    thread_ = std::thread([this] { socket_thread(); });
    return "";
}

void GdbServer::finish()
{
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    ended_ = true;
    halted_cv_.notify_all();
    const RunResult &r = sim_.result();
    if (r.outcome == Outcome::Interrupted) {
        // A signal ends robosim: the client hears of it whether it waits or
        // not, and robosim does not wait for it to leave.
        exit_reply_ = gdb::Session::signal_exit_reply(r.signal & 0xFF);
        waiting_ = false;
        out_.push_back(exit_reply_);
        stopping_ = true;
    } else {
        exit_reply_ = gdb::Session::exit_reply(r.status() & 0xFF);
        if (waiting_) {
            waiting_ = false;
            out_.push_back(exit_reply_);
        }
    }
    (void)!::write(wake_[1], "x", 1);
}

// ---- The run thread's side --------------------------------------------------------

void GdbServer::on_halt(const Sim::Halt &h)
{
    if (detached_) return;
    std::string reply;
    if (h.fault != Outcome::Running) {
        // The fault's own instruction, where the emulator may have left the
        // block's start.
        sim_.machine().set_reg(UC_ARM_REG_PC, h.stop.pc);
        reply = gdb::Session::stop_reply(fault_signal(h.fault));
    } else if (h.history_begin) {
        reply = gdb::Session::history_begin_reply();
    } else if (h.stop.kind == DebugStop::Watch) {
        const char *kind = h.stop.watch == WatchKind::Write ? "watch" : h.stop.watch == WatchKind::Read ? "rwatch" : "awatch";
        reply = gdb::Session::stop_reply(kSigTrap, kind, h.stop.address);
    } else {
        reply = gdb::Session::stop_reply(h.stop.kind == DebugStop::Interrupt ? kSigInt : kSigTrap);
    }
    session_.stopped(reply);
    push_out(reply);
    {
        std::lock_guard lock(mutex_);
        halted_ = true;
    }
    halted_cv_.notify_all();
    sim_.control().halt();
}

void GdbServer::push_out(std::string payload)
{
    std::lock_guard lock(mutex_);
    if (!waiting_) return; // no one asked: '?' will tell
    waiting_ = false;
    out_.push_back(std::move(payload));
    (void)!::write(wake_[1], "x", 1);
}

gdb::Registers GdbServer::registers()
{
    gdb::Registers r{};
    sim_.machine().regs(kCoreIds, r.data(), int(gdb::kCoreRegisters));
    r[gdb::kCoreRegisters] = sim_.machine().reg(UC_ARM_REG_CPSR);
    return r;
}

void GdbServer::set_register(unsigned n, uint32_t value)
{
    if (n < gdb::kCoreRegisters) sim_.machine().set_reg(kCoreIds[n], value);
    else if (n == gdb::kCpsr) sim_.machine().set_reg(UC_ARM_REG_CPSR, value);
}

bool GdbServer::read(uint32_t address, uint8_t *out, size_t n)
{
    return sim_.memory().peek(address, out, n);
}

bool GdbServer::write(uint32_t address, const uint8_t *in, size_t n)
{
    return sim_.memory().poke(address, in, n);
}

std::string GdbServer::point(gdb::Point type, uint32_t address, uint32_t length, bool insert)
{
    Machine &m = sim_.machine();
    switch (type) {
    case gdb::Point::Software:
    case gdb::Point::Hardware:
        if (!insert) m.remove_breakpoint(address & ~1u);
        else if (!m.add_breakpoint(address & ~1u)) return "at most " + std::to_string(Machine::kMaxBreakpoints) + " breakpoints";
        return "";
    default: {
        WatchKind kind = type == gdb::Point::Write ? WatchKind::Write : type == gdb::Point::Read ? WatchKind::Read : WatchKind::Access;
        if (length == 0 || length > 0x100000) return "a watched range is 1 byte to 1 MiB";
        if (!insert) m.remove_watchpoint(address, length, kind);
        else if (!m.add_watchpoint(address, length, kind)) return "at most " + std::to_string(Machine::kMaxWatchpoints) + " watchpoints";
        return "";
    }
    }
}

void GdbServer::resume(bool step)
{
    sim_.machine().set_stepping(step);
    {
        std::lock_guard lock(mutex_);
        waiting_ = true;
    }
    sim_.control().resume_now();
}

bool GdbServer::reverse(bool step)
{
    if (!(step ? sim_.reverse_step() : sim_.reverse_continue()).empty()) return false;
    sim_.machine().set_stepping(false);
    {
        std::lock_guard lock(mutex_);
        waiting_ = true;
    }
    sim_.control().resume_now();
    return true;
}

void GdbServer::kill()
{
    detached_ = true;
    sim_.machine().clear_debug();
    sim_.end_run(Outcome::Killed, "the debugger ended the run (kill)", sim_.machine().reg(UC_ARM_REG_PC));
    sim_.control().resume_now();
}

void GdbServer::detach()
{
    detached_ = true;
    break_services_.clear();
    sim_.machine().clear_debug();
    sim_.control().resume_now();
}

// The monitor commands: `monitor help` lists them from here.
const GdbServer::MonitorCommand GdbServer::kMonitorCommands[] = {
    {"help", "", "this list", &GdbServer::monitor_help},
    {"time", "", "virtual time and instructions so far", &GdbServer::monitor_time},
    {"keys", "MASK [SECONDS]", "press the keys of MASK now, for SECONDS (default --key-hold)", &GdbServer::monitor_keys},
    {"screen", "FILE", "write the remote's screen as PNG (FILE below robosim's folder)", &GdbServer::monitor_picture},
    {"frame", "FILE", "write the last composited camera frame as PNG (FILE below robosim's folder)",
     &GdbServer::monitor_picture},
    {"break-service", "NAME", "stop after the next call of a firmware service (ZOPI_...)",
     &GdbServer::monitor_break_service},
    {"break-time", "T", "stop when virtual time reaches T (\"2.5s\", \"300ms\")", &GdbServer::monitor_break_time},
    {"history", "", "the stretch of virtual time the run can go back to", &GdbServer::monitor_history},
    {"seek", "T", "go (back or on) to virtual time T once the run is continued", &GdbServer::monitor_seek},
    {"reset", "[halt]", "what a launcher sends first: the run stays halted where it is", &GdbServer::monitor_reset},
};

gdb::MonitorReply GdbServer::monitor(const std::string &command)
{
    std::istringstream in(command);
    MonitorArgs a;
    in >> a.word >> a.arg;
    std::getline(in, a.extra);
    a.extra.erase(0, a.extra.find_first_not_of(' '));
    if (a.word.empty()) a.word = "help";
    for (const MonitorCommand &c : kMonitorCommands) {
        if (a.word == c.name) return (this->*c.action)(a);
    }
    return {"unknown monitor command " + a.word + " (monitor help lists them)\n", true};
}

gdb::MonitorReply GdbServer::monitor_help(const MonitorArgs &)
{
    std::string text = "monitor commands:\n";
    for (const MonitorCommand &c : kMonitorCommands) {
        char line[160];
        const std::string left = std::string(c.name) + (*c.arguments ? " " : "") + c.arguments;
        std::snprintf(line, sizeof line, "  %-20s %s\n", left.c_str(), c.help);
        text += line;
    }
    return {text};
}

gdb::MonitorReply GdbServer::monitor_time(const MonitorArgs &)
{
    return {"virtual time " + format_duration(sim_.clock().now()) + ", " + grouped(sim_.machine().instructions()) +
            " instructions\n"};
}

gdb::MonitorReply GdbServer::monitor_keys(const MonitorArgs &a)
{
    uint64_t mask = 0, length = 0;
    if (!parse_uint(a.arg, mask) || !Keys::valid_mask(mask)) {
        return {std::string("keys wants a key mask from ") + Keys::kMaskRange + ", e.g. keys 0x04\n", true};
    }
    if (!a.extra.empty() && (!parse_duration(a.extra, length) || length == 0)) {
        return {"keys: " + a.extra + " is no duration\n", true};
    }
    Control::Input key;
    key.kind = Control::Input::Press;
    key.mask = uint32_t(mask);
    key.length_ns = length; // 0: the keys' default
    key.source = "gdb";
    Control &control = sim_.control();
    if (std::string why = control.input_now(key); !why.empty()) return {"keys: refused: " + why + "\n", true};
    const Control::Input &applied = control.inputs().back();
    return {"keys " + hex32(applied.mask) + " pressed at " + format_duration(applied.time_ns) + " for " +
            format_duration(applied.length_ns) + "\n"};
}

gdb::MonitorReply GdbServer::monitor_picture(const MonitorArgs &a)
{
    if (a.arg.empty()) return {a.word + " wants a file name\n", true};
    if (!below_working_folder(a.arg)) {
        return {a.word + ": " + a.arg + " is not a file name below robosim's folder (no absolute path, no ..)\n", true};
    }
    const Readout &r = sim_.readout();
    try {
        if (a.word == "screen") write_png(a.arg, r.screen(), int(r.screen_scale()));
        else write_png(a.arg, r.camera());
    } catch (const std::exception &e) {
        return {a.word + ": " + e.what() + "\n", true};
    }
    return {"wrote " + a.arg + "\n"};
}

gdb::MonitorReply GdbServer::monitor_break_service(const MonitorArgs &a)
{
    if (!find_service(a.arg)) return {"break-service: no firmware service " + a.arg + "\n", true};
    break_services_.insert(a.arg);
    return {"stops after the next call of " + a.arg + "\n"};
}

gdb::MonitorReply GdbServer::monitor_break_time(const MonitorArgs &a)
{
    const uint64_t now = sim_.clock().now();
    uint64_t t = 0;
    if (!parse_duration(a.arg, t)) return {"break-time wants a virtual time, e.g. break-time 2.5s\n", true};
    if (t <= now) return {"break-time: " + format_duration(t) + " has passed\n", true};
    sim_.control().at_time_now(t, [this] { sim_.machine().stop_for_debugger({DebugStop::Breakpoint}); });
    return {"stops at " + format_duration(t) + "\n"};
}

// Editors' launchers send this on connecting. A run cannot start over,
// but one that has not run yet is exactly what a reset would give.
gdb::MonitorReply GdbServer::monitor_reset(const MonitorArgs &)
{
    if (sim_.machine().instructions() == 0) return {"halted at the image's entry, virtual time 0\n"};
    return {"robosim cannot restart a run: it stays halted at " + format_duration(sim_.clock().now()) +
            " (monitor seek 0, then continue, goes back to the start)\n"};
}

gdb::MonitorReply GdbServer::monitor_history(const MonitorArgs &)
{
    const History &h = sim_.history();
    if (h.empty()) return {"no moments kept yet\n"};
    return {"moments from " + format_duration(h.earliest()->time_ns) + " to " + format_duration(h.latest()->time_ns) +
            ": " + std::to_string(h.size()) + " moments in " + grouped(h.held()) + " bytes\n"};
}

gdb::MonitorReply GdbServer::monitor_seek(const MonitorArgs &a)
{
    uint64_t t = 0;
    if (!parse_duration(a.arg, t)) return {"seek wants a virtual time, e.g. seek 2.5s\n", true};
    if (std::string err = sim_.travel_to_time(t); !err.empty()) return {"seek: " + err + "\n", true};
    return {"continue to go to " + format_duration(t) + "\n"};
}

// ---- The socket thread -------------------------------------------------------------

void GdbServer::socket_thread()
{
    bool served = false;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || (ended_ && !connected_)) return;
        }
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (p[1].revents) {
            char buf[64];
            while (::read(wake_[0], buf, sizeof buf) > 0) {
            }
        }
        if (!(p[0].revents & POLLIN)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (served) { // one debugger a run
            ::close(fd);
            continue;
        }
        served = true;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // else each packet waits ~40 ms
        {
            std::lock_guard lock(mutex_);
            connected_ = true;
        }
        serve_client(fd);
        ::close(fd);
        std::lock_guard lock(mutex_);
        connected_ = false;
        waiting_ = false;
    }
}

void GdbServer::send_packet(int fd, const std::string &payload)
{
    send_all(fd, gdb::frame(payload));
}

void GdbServer::serve_client(int fd)
{
    {
        // Nothing is served before the run has stopped before its first
        // instruction (a quick client could otherwise resume it sooner).
        std::unique_lock lock(mutex_);
        halted_cv_.wait(lock, [this] { return halted_ || ended_ || stopping_; });
    }
    gdb::Reader reader;
    std::vector<gdb::Event> events;
    std::string last; // for a '-'
    auto gone = [this] {
        // A client that goes away without detaching: the run goes on.
        sim_.control().post([this] {
            if (!detached_) detach();
        });
    };
    for (;;) {
        pollfd p[3] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        if (::poll(p, 3, -1) < 0 && errno != EINTR) return gone();
        if (p[2].revents & POLLIN) { // one debugger at a time
            int other = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (other >= 0) ::close(other);
        }
        if (p[1].revents) {
            char buf[64];
            while (::read(wake_[0], buf, sizeof buf) > 0) {
            }
            std::deque<std::string> out;
            bool stop;
            {
                // Read together with the replies: the end's reply is queued
                // with stopping_, and must go out before the thread leaves.
                std::lock_guard lock(mutex_);
                out.swap(out_);
                stop = stopping_;
            }
            for (auto &reply : out) send_packet(fd, last = reply);
            if (stop) return;
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return gone();
        events.clear();
        reader.feed(std::string_view(buf, size_t(n)), events);
        for (const gdb::Event &e : events) {
            switch (e.kind) {
            case gdb::Event::Ack: break;
            case gdb::Event::Nack:
                if (!last.empty()) send_packet(fd, last);
                break;
            case gdb::Event::Bad: send_all(fd, "-"); break;
            case gdb::Event::Interrupt: {
                bool running;
                {
                    std::lock_guard lock(mutex_);
                    running = waiting_ && !ended_;
                }
                if (running) sim_.control().post([this] { sim_.machine().stop_for_debugger({DebugStop::Interrupt}); });
                break;
            }
            case gdb::Event::Packet: {
                send_all(fd, "+");
                gdb::Session::Reply r;
                bool ended;
                {
                    std::lock_guard lock(mutex_);
                    ended = ended_;
                }
                if (!ended) {
                    std::string packet = e.payload;
                    auto answer = sim_.control().ask([this, packet] { return session_.handle(packet); });
                    // The run may end (or be closed) before it serves the request.
                    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
                        std::lock_guard lock(mutex_);
                        if (ended_ || stopping_) {
                            ended = true;
                            break;
                        }
                    }
                    if (!ended) {
                        try {
                            r = answer.get();
                        } catch (const std::future_error &) { // the run closed without serving it
                            ended = true;
                        }
                    }
                }
                if (ended) {
                    // The run is over: its end is all there is to tell.
                    char c = e.payload.empty() ? 0 : e.payload[0];
                    if (c == 'k' || c == 'D' || e.payload.rfind("vKill", 0) == 0) return;
                    std::lock_guard lock(mutex_);
                    r.payload = c == '?' ? exit_reply_ : e.payload.rfind("q", 0) == 0 ? "" : "E01";
                    if (e.payload.rfind("qRcmd,", 0) == 0) { // a monitor command: say why it did nothing
                        r.output = gdb::to_hex("the run has ended\n");
                        r.payload = "E01";
                    }
                }
                if (r.send && !r.output.empty()) send_packet(fd, "O" + r.output);
                if (r.send) send_packet(fd, last = r.payload);
                if (r.close) return;
                break;
            }
            }
        }
    }
}

// The debugger's session is not part of the run.
void GdbServer::save(StateWriter &) const {}
void GdbServer::load(StateReader &) {}

} // namespace robosim
