// The debugger's commands: one packet in, one reply out, against a target
// (the stopped run, or a fake in tests and the fuzzer). The subset gdb needs
// for an ARM core without threads: registers with a target description,
// memory, breakpoints and watchpoints, continue and step, kill and detach,
// monitor commands; an empty reply to everything else.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace robosim::gdb {

// r0-r12, sp, lr, pc; cpsr is register 25, as gdb numbers it for ARM.
constexpr unsigned kCoreRegisters = 16;
constexpr unsigned kCpsr = 25;
using Registers = std::array<uint32_t, kCoreRegisters + 1>; // r0..pc, cpsr

enum class Point { Software = 0, Hardware = 1, Write = 2, Read = 3, Access = 4 };

class Target {
public:
    virtual ~Target() = default;
    virtual Registers registers() = 0;
    virtual void set_register(unsigned n, uint32_t value) = 0; // 0..15 or kCpsr
    // false where any byte is not guest RAM.
    virtual bool read(uint32_t address, uint8_t *out, size_t n) = 0;
    virtual bool write(uint32_t address, const uint8_t *in, size_t n) = 0;
    // "" when set (or removed); else why not, for an "E." reply.
    virtual std::string point(Point type, uint32_t address, uint32_t length, bool insert) = 0;
    virtual void resume(bool step) = 0; // the stop reply comes later
    // Backwards: one instruction, or to the last breakpoint or watchpoint
    // hit before now (or the start of the history). false when the target
    // cannot go back from here; otherwise the stop reply comes later.
    virtual bool reverse(bool step) = 0;
    virtual void kill() = 0;
    virtual void detach() = 0;
    virtual std::string monitor(const std::string &command) = 0; // the text to show
};

const std::string &target_description();

class Session {
public:
    explicit Session(Target &target) : target_(target) {}

    struct Reply {
        std::string payload;
        bool send = true;   // false: no reply now (resumed; the stop reply follows)
        bool close = false; // the session is over (kill, detach)
    };
    Reply handle(std::string_view packet);

    // The stop reply the target's last stop gives, and the one '?' answers.
    void stopped(std::string reply) { last_stop_ = std::move(reply); }
    static std::string stop_reply(int signal, std::string_view watch = {}, uint32_t address = 0);
    static std::string exit_reply(int status);
    // Going back reached the start of the history.
    static std::string history_begin_reply() { return "T05replaylog:begin;"; }
    // Ended by a host signal (SIGHUP, SIGINT, SIGTERM: gdb numbers them as Linux does).
    static std::string signal_exit_reply(int signal);

private:
    Reply resume(std::string_view args, bool step);
    Reply vcont(std::string_view args);
    Reply query(std::string_view packet);
    Reply point(std::string_view args, bool insert);
    Reply memory_read(std::string_view args);
    Reply memory_write(std::string_view args, bool binary);
    Reply registers_write(std::string_view hex);
    Reply register_read(std::string_view args);
    Reply register_write(std::string_view args);

    Target &target_;
    std::string last_stop_ = "S05";
};

} // namespace robosim::gdb
