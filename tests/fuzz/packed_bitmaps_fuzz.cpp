// libFuzzer target of the image registry's packed-bitmap builder: a random
// set of files (slices of the input, any sizes a registry may hold) packed
// into a buffer of a random size, allocated to exactly that size so a write
// past it shows. A build that succeeds is a sound packed file of the files.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Internals/mobex.h"
#include "fuzz_input.h"

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

uint32_t word_at(const std::vector<char> &b, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in{data, size};
    uint32_t room = in.u32() % 70000;
    uint32_t wanted = in.u8() % (PACKED_BMPS_MAX_FILES + 4);
    std::vector<TAG_OSD_PACKED_FILES> files(PACKED_BMPS_MAX_FILES);
    uint32_t count = 0;
    for (uint32_t i = 0; i < wanted; i++) {
        uint32_t n = in.u8() & 1 ? in.u32() % 4096 : in.u8();
        if (n > in.n) n = uint32_t(in.n);
        int r = MBX_Pack_Bmps_Add(files.data(), &count, reinterpret_cast<const char *>(in.p), n);
        check(i < PACKED_BMPS_MAX_FILES ? r == int(count) : r == int(PACK_BMPS_FULL));
        in.p += n;
        in.n -= n;
    }
    std::vector<char> buffer(room ? room : 1);
    uint32_t length = 0;
    unsigned built = MBX_Pack_Bmps_Build(buffer.data(), room, files.data(), count, &length);
    if (built != PACK_BMPS_OK) return 0;
    check(length <= room && count > 0);
    check(std::memcmp(buffer.data() + PACKED_BMPS_TAG, "BMPS", 4) == 0 && word_at(buffer, PACKED_BMPS_COUNT) == count);
    for (uint32_t k = 0; k < count; k++) {
        uint32_t from = word_at(buffer, PACKED_BMPS_ENTRY(k)), to = word_at(buffer, PACKED_BMPS_ENTRY(k + 1));
        check(from <= to && to - from == files[k].File_Size && to + 4 <= length);
        check(std::memcmp(buffer.data() + from, files[k].pFile_Addr, files[k].File_Size) == 0);
    }
    check(std::memcmp(buffer.data() + length - 4, "ENDS", 4) == 0);
    return 0;
}
