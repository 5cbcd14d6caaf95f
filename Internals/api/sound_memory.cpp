/*
 * Playing a WAV that is already in memory (an asset linked into the image)
 * through the playback of a card file: a stream record of its own whose RAM
 * image is the application's bytes, walked and played as a RAM image of a
 * file. The application API's stream carries the playing state, so that
 * StopAudioRecording and a new start stop this sound as they stop a file.
 */
#include "Audio.h"
#include "mobex.h"
#include "reset.h"

extern "C" {

static TAG_HANDLE Wave_Memory; /* its FileName stays empty */

#if !defined(MBX_TARGET)
void MBX_Sound_Memory_Reset(void)
{
    MBX_Memory_Set(&Wave_Memory, 0, sizeof Wave_Memory);
}
#endif

bool StartAudioPlaybackFromMemory(const void *wav, uint32 size)
{
    if (wav == 0) {
        return false;
    }
    if (Wave.flag & WAV_FLAG_RECORDING) {
        MBX_WAV_Stop(&Wave);
    }
    Wave_Memory.pRamBuffer = const_cast<uint8 *>(static_cast<const uint8 *>(wav)); /* only ever read */
    Wave_Memory.RamMax = size;
    Wave_Memory.BufferCount = size;
    Wave_Memory.BufferOffset = 0;
    Wave_Memory.FileHandle = -1;
    /* The playback takes a RAM image for the whole file only when it is
     * marked so; the mark of the application's own image is put back. */
    TAG_HANDLE *const whole = Wave_Image_Whole;
    Wave_Image_Whole = &Wave_Memory;
    const bool started = MBX_WAV_Play("", &Wave_Memory);
    Wave_Image_Whole = whole;
    if (started) {
        Wave.flag = WAV_FLAG_PLAYBACK;
    }
    return started;
}

} // extern "C"
