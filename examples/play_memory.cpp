// examples/play_memory.cpp: plays a beep that is part of the image three
// times, with no card: assets/beep.wav, linked in by examples/CMakeLists.txt.
#include "stdh.h"

extern "C" {

extern const unsigned char Beep[];
extern const unsigned int Beep_size;

void Start(void)
{
}

bool Run(void)
{
    for (int i = 0; i < 3; i++) {
        if (!StartAudioPlaybackFromMemory(Beep, Beep_size)) {
            Log("the beep is not a WAV that plays");
            return false;
        }
        while (IsAudioPlaying()) {
            Sleep(50); // at least once per 256 ms of sound
        }
        Sleep(200);
    }
    Log("beeped 3 times");
    return false;
}

void End(void)
{
    StopAudioRecording(); // stops a playback as well
}

} // extern "C"
