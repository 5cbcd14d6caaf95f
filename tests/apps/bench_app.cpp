// The simulator benchmark's workloads (bench/). Bench_Mode picks what Run
// does; the routines are also called by name.
//   0: sleeps Bench_Seconds in steps of 16 units (Sleep(100), about 100 ms)
//   1: the same with a per-frame routine that touches every pixel pair
//   2: busy-waits on timer 2 for Bench_Millis (a service call per pass)
#include "stdh.h"

extern "C" {

volatile unsigned Bench_Mode = 0;
volatile unsigned Bench_Seconds = 10;
volatile unsigned Bench_Millis = 1000;
volatile unsigned Bench_Keep;
static unsigned Bench_Buffer[16384];

// Additions and compares in registers, five instructions a pass.
__attribute__((noinline)) unsigned Bench_Spin(unsigned n)
{
    unsigned x = 0;
    for (unsigned i = 0; i < n; i++) {
        x += i;
        __asm__ volatile("" : "+r"(x));
    }
    return x;
}

// One store a pass.
__attribute__((noinline)) void Bench_Fill(unsigned n)
{
    for (unsigned i = 0; i < n; i++) {
        ((volatile unsigned *)Bench_Buffer)[i & 16383] = i;
    }
}

// Loads and adds over a buffer, one store at the end.
__attribute__((noinline)) unsigned Bench_Sum(unsigned rounds)
{
    unsigned s = 0;
    for (unsigned r = 0; r < rounds; r++) {
        for (unsigned i = 0; i < 16384; i++) s += Bench_Buffer[i] ^ r;
    }
    Bench_Keep = s;
    return s;
}

// Like a compositor: read, blend and write back each 4-byte pixel pair.
void Bench_Frame(unsigned yuv, unsigned width, unsigned height)
{
    volatile unsigned *p = (volatile unsigned *)yuv;
    for (unsigned i = 0; i < width * height / 2; i++) p[i] = (p[i] >> 1) + 0x40004000u;
}

void Start(void)
{
    Bench_Keep = (unsigned)Bench_Spin + (unsigned)Bench_Fill + (unsigned)Bench_Sum;
    if (Bench_Mode == 1) ZOPI_AttachVideoProc(Bench_Frame);
}

bool Run(void)
{
    if (Bench_Mode == 2) {
        ZOPI_ResetTimer2();
        while (ZOPI_GetTimer2() < Bench_Millis) {
        }
    } else {
        for (unsigned i = 0; i < Bench_Seconds * 10; i++) ZOPI_Sleep(16);
    }
    return false;
}

void End(void)
{
}

} // extern "C"
