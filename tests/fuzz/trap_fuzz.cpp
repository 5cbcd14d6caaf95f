// libFuzzer target of the trap boundary: a short sequence of service calls
// with random function numbers, argument words and guard words, raised by
// the hostile test application in the sanitized simulator. Whatever the
// words, every call must end cleanly: served, refused, or ending the run
// with a guest outcome (a bad pointer, a budget), never a simulator error.
// Argument words are biased toward guest RAM that holds fuzzer bytes, so
// paths and buffers are read as well as refused.
// One simulator serves every input: it is put back to the moment just after
// the image loaded (memory, processor, devices and the card folder), which
// costs what the input changed rather than what making and loading a fresh
// one does.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Internals/ZOPI.h"
#include "fuzz_input.h"
#include "sim/core/sim.h"
#include "sim/devices/card.h"

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

// The image: MBX_HOSTILE_APP, or the arm build beside this build.
std::string image_path()
{
    if (const char *p = std::getenv("MBX_HOSTILE_APP")) return p;
    char self[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::filesystem::path exe(n > 0 ? std::string(self, size_t(n)) : std::string());
    // build/host/fuzz/tests/fuzz/trap_fuzz -> build/arm/tests/hostile_app
    return (exe.parent_path() / "../../../../arm/tests/hostile_app").lexically_normal().string();
}

// The simulator with the image loaded, and the moment to start each input from.
struct Loaded {
    std::filesystem::path card =
        std::filesystem::temp_directory_path() / ("trap_fuzz_card." + std::to_string(getpid()));
    robosim::Sim sim;
    robosim::Moment start;
    Loaded()
    {
        std::error_code ec;
        std::filesystem::remove_all(card, ec);
        check(sim.configure({"--quiet", "--card", card.string(), "--card-size", "65536", "--max-time", "2s",
                             "--max-instructions", "2000000"}) == "");
        check(sim.load(image_path()) == "");
        // The card then keeps what each file held before an input changed
        // it, so that a restore puts the folder back too: inputs do not see
        // each other's files.
        sim.keep_history();
        // The folder is made (and listed) before the moment, not by every input.
        check(sim.device<robosim::Card>().resolve(u"A:\\Test").ok);
        start = sim.capture();
    }
    ~Loaded()
    {
        std::error_code ec;
        std::filesystem::remove_all(card, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Loaded loaded;
    robosim::Sim &sim = loaded.sim;
    check(sim.restore(loaded.start, robosim::StateUse::Rewind) == "");

    fuzz::Input in{data, size};
    const uint32_t buffer = *sim.symbol("Hostile_Buffer"), block = buffer + 0x8000;
    // The first 256 bytes of the buffer: fuzzer bytes for paths and data.
    uint8_t bytes[256] = {};
    for (uint8_t &b : bytes) b = in.u8();
    sim.memory().write(buffer, bytes, sizeof bytes);

    robosim::CallOptions opts;
    opts.budget = 200000;
    for (int i = 0; i < 8 && in.n; i++) {
        uint8_t how = in.u8();
        uint32_t number = how & 0x80 ? in.u32() : in.u8() & 0x7F;
        uint32_t words[4];
        for (uint32_t &w : words) {
            uint8_t kind = in.u8();
            w = kind < 96 ? buffer + (in.u8() & 0xFE) : kind < 192 ? in.u8() : in.u32();
        }
        sim.memory().write(block, words, sizeof words);
        uint32_t guard = how & 0x40 ? in.u32() : ZOPI_GUARD_WORD;
        robosim::CallResult r =
            sim.call(how & 0x20 ? "Hostile_Trap_F1" : "Hostile_Trap_F0", {words[0], number, block, guard}, opts);
        check(r.outcome != robosim::Outcome::Internal && r.outcome != robosim::Outcome::Running);
        if (!r.returned()) break; // the call ended the run: exit, a bad pointer, a budget
    }
    return 0;
}
