// examples/debug_timer.cpp: time-stamped debug prints. Each of five pictures
// on the remote's screen is timed with the long timer, and DebugPrint tells
// how long its Show took; on the robot the prints go nowhere.
#include "stdh.h"

extern "C" {

static int Picture;

void Start(void)
{
    OpenGraphics();
    ResetTimer();
}

bool Run(void)
{
    const uint32 before = ReadTimerLong();
    ClearScreen();
    DrawText(5, 5, "picture %d", Picture);
    Show(); // waits for the remote's acknowledgement
    const uint32 took = ReadTimerLong() - before;
    DebugPrint("picture %d at %u ms: Show took %u ms", Picture, GetMilliseconds(), took);
    Sleep(100);
    return ++Picture < 5;
}

void End(void)
{
    CloseGraphics();
}

} // extern "C"
