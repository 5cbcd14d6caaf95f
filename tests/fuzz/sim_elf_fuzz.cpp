// libFuzzer target of the simulator's ELF loader: any bytes are read as a
// program image and, when accepted, placed in a fresh machine. Whatever a
// file claims, it is refused with a message or placed within the memory
// map: nothing is mapped outside it, and nothing throws.
#include <string>
#include <vector>

#include "sim/core/image.h"
#include "sim/core/machine.h"

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    robosim::Image image;
    std::string err = image.parse(file, "fuzz.elf", robosim::kRamEnd);
    if (!err.empty()) {
        check(err.find("is not a program image") != std::string::npos);
        return 0;
    }
    check(image.entry() == robosim::kImageBase);
    for (const robosim::Segment &s : image.segments()) {
        check(s.address >= robosim::kImageBase && uint64_t(s.address) + s.memory_size <= robosim::kRamEnd);
    }
    robosim::Machine m;
    err = m.load(image);
    if (!err.empty()) {
        check(err.find("is not a program image") != std::string::npos);
        return 0;
    }
    check(m.is_code(image.entry()));
    for (const robosim::Segment &s : image.segments()) {
        check(m.memory().valid(s.address, s.memory_size));
    }
    return 0;
}
