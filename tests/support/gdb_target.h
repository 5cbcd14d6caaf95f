// A small debugger target for tests of the debugger's commands: 256 bytes
// (4096 for a fuzzer) of RAM at 0x200000, the registers, and a log of the
// calls that change the run.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/front/gdb_session.h"

namespace gdbtest {

class FakeTarget : public robosim::gdb::Target {
public:
    static constexpr uint32_t kBase = 0x200000;
    explicit FakeTarget(size_t ram_size = 256) : ram(ram_size) {}
    std::vector<uint8_t> ram;
    robosim::gdb::Registers regs{};
    std::vector<std::string> calls;

    robosim::gdb::Registers registers() override { return regs; }
    void set_register(unsigned n, uint32_t v) override
    {
        if (n < robosim::gdb::kCoreRegisters) regs[n] = v;
        else if (n == robosim::gdb::kCpsr) regs[robosim::gdb::kCoreRegisters] = v;
        else calls.push_back("bad register");
    }
    bool inside(uint32_t a, size_t n) const { return a >= kBase && n <= ram.size() && a - kBase <= ram.size() - n; }
    bool read(uint32_t a, uint8_t *out, size_t n) override
    {
        if (!inside(a, n)) return false;
        std::memcpy(out, ram.data() + (a - kBase), n);
        return true;
    }
    bool write(uint32_t a, const uint8_t *in, size_t n) override
    {
        if (!inside(a, n)) return false;
        std::memcpy(ram.data() + (a - kBase), in, n);
        return true;
    }
    std::string point(robosim::gdb::Point t, uint32_t a, uint32_t n, bool insert) override
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%c%d %x %u", insert ? 'Z' : 'z', int(t), a, n);
        if (calls.size() < 64) calls.push_back(buf);
        return "";
    }
    void resume(bool step) override { calls.push_back(step ? "step" : "continue"); }
    bool reverse(bool step) override
    {
        calls.push_back(step ? "reverse step" : "reverse continue");
        return can_reverse;
    }
    bool can_reverse = true;
    void kill() override { calls.push_back("kill"); }
    void detach() override { calls.push_back("detach"); }
    std::string monitor(const std::string &c) override { return "did " + c; }
};

} // namespace gdbtest
