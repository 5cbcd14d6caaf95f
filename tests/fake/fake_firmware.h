// A recording fake of the robot's firmware for host tests: every ZOPI_ stub
// lands here with its argument words. Each call is recorded; the result comes
// from a scripted handler if the test set one for that service, otherwise from
// a small state model (an in-memory SD card, key status, timer, readings)
// whose handlers are registered by service name. A service neither scripted
// nor modelled is reported through on_unmodelled (the unit tests' fixture
// fails the test), or ends the program when nothing is set (the fuzzers).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fake {

struct Call {
    unsigned trap;
    unsigned number;
    std::string name;
    std::array<uint64_t, 4> w; // argument words; host pointers are 64 bits wide
    int64_t result;
    std::string path; // a path argument, narrowed when the call was made (the
                      // runtime reuses one buffer for every widened path)
};

using Handler = std::function<int64_t(const Call &)>;

struct File {
    std::string bytes;
    int flushes = 0;
};

struct Firmware {
    std::vector<Call> calls;
    std::map<std::string, Handler> handlers;

    // State model, used where no handler is set.
    std::map<std::string, File> card;   // path as given (8-bit narrowed), e.g. "A:\\Test\\Mobex.log"
    std::map<int32_t, std::pair<std::string, size_t>> open; // handle -> path, position
    int32_t next_handle = 3;
    bool card_missing = false;          // every open and create fails
    uint32_t ctrl_status = 0;           // ZOPI_GetCtrlStatus
    uint32_t timer2 = 0;                // ZOPI_GetTimer2
    uint32_t battery = 0;               // ZOPI_ReadBatteryVoltage
    std::map<uint32_t, uint32_t> adc;   // ZOPI_ReadADC by channel
    uint32_t cmd_ack = 0;               // ZOPI_GetCmdAck
    uint64_t video_proc = 0;            // attached per-frame routine, 0 if none
    bool exited = false;
    std::vector<std::string> unmodelled;            // calls of services not modelled, in order
    std::function<void(const Call &)> on_unmodelled; // unset: such a call aborts

    // Script one service; the handler sees the call and returns r0.
    void on(const std::string &name, Handler h) { handlers[name] = std::move(h); }

    std::vector<std::string> names() const;                    // every call in order
    std::vector<Call> named(const std::string &name) const;    // calls of one service
    size_t count(const std::string &name) const { return named(name).size(); }
    std::string file(const std::string &path) const;          // card contents, "" if none
    bool has_file(const std::string &path) const { return card.count(path) != 0; }
};

Firmware &fw();
void reset(); // a fresh firmware, between tests

// A 16-bit path as the runtime passes it, narrowed for comparisons.
std::string narrow(const unsigned short *wide);

int64_t dispatch(unsigned trap, unsigned number, const char *name, std::array<uint64_t, 4> w);

template <class T> uint64_t to_word(T v)
{
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<uintptr_t>(v);
    } else {
        return static_cast<uint32_t>(v);
    }
}

template <class... A> std::array<uint64_t, 4> words(A... a)
{
    std::array<uint64_t, 4> w{};
    size_t i = 0;
    ((w[i++] = to_word(a)), ...);
    return w;
}

template <class R> R from_word(int64_t v)
{
    if constexpr (std::is_pointer_v<R>) {
        return reinterpret_cast<R>(static_cast<uintptr_t>(v));
    } else {
        return static_cast<R>(v);
    }
}

} // namespace fake

// The fake register file behind the memory-mapped seam.
namespace fake_mmio {
uint32_t &word(uint32_t address);     // any address; unset words read 0; the audio
                                      // unit's block (MBX_APU_BASE) is contiguous
uint8_t *ring();                      // the capture ring's bytes
void reset();
} // namespace fake_mmio
