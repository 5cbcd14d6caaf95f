// A test application with its own per-frame routine: it records what the
// firmware hands it and the stack it runs on. Frame_Mode picks the main
// program: 0 sleeps one second (160 units), 1 attaches a routine that never
// returns, 2 busy-waits until five frames have come.
#include "stdh.h"

extern "C" {

volatile unsigned Frame_Mode = 0;
volatile unsigned Frame_Count, Frame_Address, Frame_Width, Frame_Height, Frame_Sp, Frame_First_Byte;

void Frame_Routine(unsigned yuv, unsigned width, unsigned height)
{
    unsigned sp;
    __asm__ volatile("mov %0, sp" : "=r"(sp));
    Frame_Count = Frame_Count + 1;
    Frame_Address = yuv;
    Frame_Width = width;
    Frame_Height = height;
    Frame_Sp = sp;
    volatile unsigned char *frame = (volatile unsigned char *)yuv;
    Frame_First_Byte = frame[0];
    frame[1] = 0xA5;
}

void Frame_Spin(unsigned, unsigned, unsigned)
{
    for (;;) {
        Frame_Count = Frame_Count + 1;
    }
}

void Start(void)
{
    ZOPI_AttachVideoProc(Frame_Mode == 1 ? Frame_Spin : Frame_Routine);
}

bool Run(void)
{
    if (Frame_Mode == 2) {
        while (Frame_Count < 5) {
        }
    } else {
        ZOPI_Sleep(160);
    }
    return false;
}

void End(void)
{
}

} // extern "C"
