// libFuzzer target of the key-script parser (--keys, --key-file): any text.
// It is refused with a message, or every press it gives has a key mask of
// 0x01 to 0xFFFFFF and ends no earlier than it begins.
#include <string>
#include <vector>

#include "sim/devices/keys.h"

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string script(reinterpret_cast<const char *>(data), size);
    std::vector<robosim::Keys::Press> presses;
    std::string err = robosim::Keys::parse(script, 200000000, presses);
    if (!err.empty()) return 0;
    for (const robosim::Keys::Press &p : presses) {
        check(p.mask >= 1 && p.mask <= 0xFFFFFF);
        check(p.until_ns >= p.at_ns);
    }
    return 0;
}
