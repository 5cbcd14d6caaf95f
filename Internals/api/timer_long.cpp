/*
 * Timer 2 read whole: its 32-bit count, and that count in milliseconds,
 * for time stamps and timeouts beyond ReadTimer's 16 bits.
 */
#include "ZOPI.h"
#include "mobex.h"

extern "C" {

static_assert(TIMER_TICK_US % 1000 == 0, "a tick is a whole number of milliseconds");

uint32 ReadTimerLong(void)
{
    return ZOPI_GetTimer2();
}

uint32 GetMilliseconds(void)
{
    return ZOPI_GetTimer2() * (uint32)(TIMER_TICK_US / 1000);
}

} // extern "C"
