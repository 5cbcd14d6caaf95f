// Takes the fuzzer's bytes apart into the values a target needs; reads
// zeros once they are used up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct Input {
    const uint8_t *p;
    size_t n;
    uint8_t u8() { return n ? (n--, *p++) : 0; }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= uint32_t(u8()) << (8 * i);
        return v;
    }
    // Mostly small values near the canvas, sometimes any 32-bit value.
    int32_t coord()
    {
        uint8_t kind = u8();
        if (kind & 0x80) return int32_t(u32());
        return int32_t(int8_t(u8())) * 2 + (kind & 1);
    }
};

} // namespace fuzz
