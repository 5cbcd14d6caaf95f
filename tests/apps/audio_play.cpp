// Plays "A:\tone.wav" from the card to its end, polling every 12.5 ms (a
// half of 4096 bytes lasts 23 ms at 44,100 16-bit stereo samples/s), then
// plays it once more, which is served from the RAM image when it fits.
#include "stdh.h"

#ifndef POLL_SLEEP
#define POLL_SLEEP 12 // two firmware sleep units, 12.5 ms in the simulator
#endif

extern "C" {

static const char Tone_Name[] = "A:\\tone.wav";

static void Play_Through(void)
{
    if (!StartAudioPlayback(Tone_Name)) {
        Log((String) "audio_play: start failed");
        return;
    }
    while (IsAudioPlaying()) {
        Sleep(POLL_SLEEP);
    }
    Log((String) "audio_play: done");
}

void Start(void)
{
}

bool Run(void)
{
    Play_Through();
    Sleep(100); // a gap between the two playbacks in the unit's output
    Play_Through();
    return false;
}

void End(void)
{
    StopAudioRecording();
}

} // extern "C"
