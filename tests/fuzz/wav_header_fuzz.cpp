// libFuzzer target of the WAV header walk over a RAM image, the way a
// replay reads it: any bytes, a buffer capacity of the image's size or more.
// The image lives in a buffer of exactly that capacity, so a read past it
// shows under AddressSanitizer. After a walk that succeeds, the data is read
// to its end as the playback refill would, and the positions must stay
// within the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Internals/Audio.h"
#include "Internals/ZOPI.h"
#include "wav_refill.h"

// The card back end is not reached from RAM images.
extern "C" long int ZOPI_FS_FileSeek(long int, long int) { abort(); }
extern "C" long int ZOPI_FS_FileRead(long int, void *, unsigned int, unsigned int *) { abort(); }
extern "C" long int ZOPI_FS_FileWrite(long int, const void *, unsigned int, unsigned int *) { abort(); }
extern "C" long int ZOPI_FS_FileClose(long int) { abort(); }
// The walk logs the formats it refuses.
extern "C" void MBX_Log(const char *, ...) {}

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    // The first byte: how much room the buffer has beyond the image.
    size_t spare = data[0] & 0x3F;
    data++;
    size--;
    std::vector<uint8_t> ram(size + spare, 0);
    if (size) std::memcpy(ram.data(), data, size);

    TAG_HANDLE s{};
    s.pRamBuffer = ram.empty() ? nullptr : ram.data();
    s.RamMax = static_cast<uint32>(ram.size());
    s.BufferCount = static_cast<uint32>(size);
    s.BufferOffset = s.RamMax; // wherever the last use left it
    s.FileHandle = -1;
    pfnSeek = Buffer_Seek;
    pfnRead = Buffer_Read;
    pfnClose = Buffer_Close;

    bool ok = Wav_Read_Header(&s);
    check(s.BufferCount <= s.RamMax && s.BufferOffset <= s.BufferCount);
    if (!ok) return 0;
    check(s.FileHeaderLen == 44 || s.FileHeaderLen == 56);
    check(s.FilePos == s.FileHeaderLen && s.DataPos == 0);
    check(s.sFmt.wFormatTag == 1);

    fuzz::read_to_end(s, check, [&] { return s.BufferOffset <= s.BufferCount && s.BufferCount <= s.RamMax; });
    return 0;
}
