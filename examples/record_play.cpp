// examples/record_play.cpp: records two seconds from the microphone into
// "A:\voice.wav", then plays the recording back.
#include "stdh.h"

extern "C" {

static const char Voice[] = "A:\\voice.wav";

void Start(void)
{
}

bool Run(void)
{
    if (!StartAudioRecording(Voice)) {
        Log("cannot record to %s", Voice);
        return false;
    }
    // Each WriteAudioData stores at most one 64 ms block; 20 ms polls keep up.
    ResetTimer();
    while (ReadTimer() < 2000) {
        if (!WriteAudioData()) {
            break; // the card is full: the recording ends with what it has
        }
        Sleep(20);
    }
    StopAudioRecording(); // writes the WAV header's sizes

    if (StartAudioPlayback(Voice)) {
        while (IsAudioPlaying()) {
            Sleep(50);
        }
    }
    Log("recorded and played %s", Voice);
    return false;
}

void End(void)
{
}

} // extern "C"
