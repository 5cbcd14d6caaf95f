// A test application that marks each step of the lifecycle with a service
// call the simulator can see: ZOPI_SetRCIcon with 0x51 in Start, 0x61..0x63
// in the three passes of Run, 0x71 in End. It writes no log line.
#include "stdh.h"

extern "C" {

static unsigned Lifecycle_Passes;

void Start(void)
{
    ZOPI_SetRCIcon(0x51);
}

bool Run(void)
{
    Lifecycle_Passes++;
    ZOPI_SetRCIcon(0x60 + Lifecycle_Passes);
    return Lifecycle_Passes < 3;
}

void End(void)
{
    ZOPI_SetRCIcon(0x71);
}

} // extern "C"
