// libFuzzer target of the WAV stream over a card file, as playback reads
// one: any bytes as the file on the fake firmware's card, read through the
// card back end, with (first byte) a RAM image of a random capacity that
// mirrors what the card moved. After a header walk that succeeds, the data
// is read to its end as the playback refill would; positions stay within
// the file and the image.
#include <cstdint>
#include <string>
#include <vector>

#include "Internals/Audio.h"
#include "Internals/ZOPI.h"
#include "tests/fake/fake_firmware.h"
#include "wav_refill.h"

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    uint32_t capacity = uint32_t(data[0] & 0x7F) * 64; // 0: no RAM image
    data++;
    size--;
    fake::reset();
    fake::fw().card["A:\\f.wav"].bytes.assign(reinterpret_cast<const char *>(data), size);
    static const unsigned short path[] = {'A', ':', '\\', 'f', '.', 'w', 'a', 'v', 0};
    std::vector<uint8_t> ram(capacity ? capacity : 1);

    TAG_HANDLE s{};
    s.FileHandle = (File)ZOPI_FS_FileOpen(path);
    check(s.FileHandle >= 0);
    s.pRamBuffer = capacity ? ram.data() : nullptr;
    s.RamMax = capacity;
    pfnSeek = WAV_Seek;
    pfnRead = WAV_Read;
    pfnClose = WAV_Close;

    bool ok = Wav_Read_Header(&s);
    check(s.BufferCount <= s.RamMax && s.BufferOffset <= s.RamMax);
    if (ok) {
        check(s.sFmt.wFormatTag == 1 && s.FilePos == s.FileHeaderLen && s.DataPos == 0);
        fuzz::read_to_end(s, check, [&] { return s.BufferOffset <= s.RamMax && s.BufferCount <= s.RamMax; });
    }
    pfnClose(&s);
    return 0;
}
