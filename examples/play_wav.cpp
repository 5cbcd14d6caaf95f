// examples/play_wav.cpp: plays "A:\sound.wav" from the card to its end.
// Playback goes on only while IsAudioPlaying is polled, at least once per
// 256 ms of sound (4096 bytes at 8000 16-bit samples a second).
#include "stdh.h"

extern "C" {

void Start(void)
{
}

bool Run(void)
{
    if (!StartAudioPlayback("A:\\sound.wav")) {
        Log("no playable A:\\sound.wav");
        return false;
    }
    int polls = 0;
    while (IsAudioPlaying()) {
        Sleep(50);
        polls++;
    }
    Log("played, %d polls", polls);
    return false;
}

void End(void)
{
    StopAudioRecording(); // stops a playback as well
}

} // extern "C"
