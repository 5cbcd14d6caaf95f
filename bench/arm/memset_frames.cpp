// An application that fills a 2 MiB buffer with the C library's memset
// every frame, about 30 a second, and sleeps to the next: the store-heavy
// workload bench/side_by_side_bench.cpp times against the robot's clock.
#include <string.h>

#include "stdh.h"

extern "C" {

unsigned char Frames_Buffer[2 * 1024 * 1024];
static unsigned char Frames_Fill;

void Start(void) {}

bool Run(void)
{
    memset(Frames_Buffer, Frames_Fill++, sizeof Frames_Buffer);
    Sleep(31); // five of its 6.25 ms steps
    return true;
}

void End(void) {}

} // extern "C"
