// Records "A:\rec.wav" from the microphone: 3 s of sound, one step every
// 20 ms (a ring block lasts 64 ms).
#include "stdh.h"

extern "C" {

#ifndef RECORD_BYTES
#define RECORD_BYTES (3 * 16000)
#endif
#ifndef RECORD_SLEEP
#define RECORD_SLEEP 20
#endif

void Start(void)
{
}

bool Run(void)
{
    if (!StartAudioRecording("A:\\rec.wav")) {
        Log((String) "audio_record: start failed");
        return false;
    }
    while (Wave.DataLen < RECORD_BYTES) {
        if (!WriteAudioData()) {
            Log((String) "audio_record: out of room");
            break;
        }
        Sleep(RECORD_SLEEP);
    }
    StopAudioRecording();
    Log((String) "audio_record: %d bytes", (int)Wave.DataLen);
    return false;
}

void End(void)
{
}

} // extern "C"
