/*
 * The frame counter: a per-frame routine that only counts camera frames,
 * and a family of calls beside it that are accepted and do nothing.
 */
#include "ZOPI.h"
#include "mobex.h"
#include "reset.h"

extern "C" {

/* Written only by Graphics_Frame once the counter is attached; one aligned
 * word, so the application never reads half an update. */
volatile int Graphics_FrameCount = 0;

#if !defined(MBX_TARGET)
void MBX_Counter_Reset(void)
{
    Graphics_FrameCount = 0;
}
#endif

void Graphics_Frame(unsigned long YUV, unsigned long ulWidth, unsigned long ulHeight)
{
    (void)YUV;
    (void)ulWidth;
    (void)ulHeight;
    Graphics_FrameCount = (int)((uint32)Graphics_FrameCount + 1u); /* wraps */
}

/* The count starts afresh before the routine is attached, so the first
 * frame after Open reads as 1. */
void MBX_Graphics_Open(void)
{
    Graphics_FrameCount = 0;
    ZOPI_AttachVideoProc(reinterpret_cast<ZOPI_V3F>(reinterpret_cast<void (*)(void)>(Graphics_Frame)));
}

void MBX_Graphics_Clear(void)
{
}

void MBX_Graphics_DrawBitmap(uint8 index, uint8 x, uint8 y)
{
    (void)index;
    (void)x;
    (void)y;
}

void MBX_Graphics_Show(void)
{
}

int MBX_Graphics_GetFrameCount(void)
{
    return Graphics_FrameCount;
}

/* Detaches whatever per-frame routine is attached; the count stays. */
void MBX_Graphics_Close(void)
{
    ZOPI_FreeVideoProc();
}

} // extern "C"
