// A test application whose camera routine prints the first three frames'
// first byte with DebugPrint, then stops printing; the main loop sleeps
// and ends.
#include "stdh.h"

extern "C" {

static volatile unsigned Printed;

static void Print_Frame(const unsigned char *yuv, int width, int height)
{
    if (Printed < 3) {
        Printed = Printed + 1;
        DebugPrint("frame %u: %dx%d, Y0 %u", Printed, width, height, yuv[0]); // the line the test names
    }
}

void Start(void)
{
    SetCameraRoutine(Print_Frame);
}

bool Run(void)
{
    Sleep(200);
    return false;
}

void End(void)
{
    SetCameraRoutine(0);
}

} // extern "C"
