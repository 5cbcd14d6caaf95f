// The fuzz targets' check of a WAV stream after a header walk that
// succeeded: its data read to the end half by half, as the playback refill
// reads it, with the stream's own invariant after every read.
#pragma once

#include "Internals/Audio.h"

namespace fuzz {

template <class Check, class Invariant> void read_to_end(TAG_HANDLE &s, Check check, Invariant invariant)
{
    uint8_t half[AUDIO_HALF_SIZE];
    for (;;) {
        uint32 remaining = s.DataLen - s.DataPos;
        uint32 ask = remaining > AUDIO_HALF_SIZE ? AUDIO_HALF_SIZE : remaining;
        uint32 count = 0;
        Wav_Read_ReadData(&s, half, ask, &count);
        check(count <= ask && s.DataPos <= s.DataLen);
        check(invariant());
        if (remaining <= AUDIO_HALF_SIZE || count < ask) break;
    }
}

} // namespace fuzz
