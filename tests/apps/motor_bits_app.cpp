// Drives the motors through the runtime's bit-set calls (MBX_Motor_*),
// which send the whole on/direction set each time; the application API's
// own motor calls set speeds instead. Both tracks forward, the left one
// backward, then both off.
#include "stdh.h"

extern "C" {

void Start(void)
{
    MBX_Motor_Open();
    MBX_Motor_SetLeft(5);
    MBX_Motor_SetRight(5);
    MBX_Motor_SetLeft(-5);
    MBX_Motor_SetLeft(0);
    MBX_Motor_SetRight(0);
    CloseMotors();
}

bool Run(void)
{
    return false;
}

void End(void)
{
}

} // extern "C"
