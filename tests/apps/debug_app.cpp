// A test application for the debugger: a counter the main loop stores to,
// a value a debugger sets and the program answers, a per-frame routine,
// and busy loops on request: Debug_Mode 1 until a debugger changes it,
// 2 until the per-frame routine has run three times.
#include "stdh.h"

extern "C" {

volatile unsigned Debug_Counter;
volatile unsigned Debug_Input;
volatile unsigned Debug_Result;
volatile unsigned Debug_Mode;
volatile unsigned Debug_Frames;

void Debug_Frame(unsigned, unsigned, unsigned)
{
    Debug_Frames = Debug_Frames + 1;
}

__attribute__((noinline)) void Debug_Wait_Frames(void)
{
    while (Debug_Frames < 3) {
    }
    Debug_Mode = 0;
}

void Start(void)
{
    ZOPI_AttachVideoProc(Debug_Frame);
}

bool Run(void)
{
    Debug_Counter = Debug_Counter + 1;
    Debug_Result = Debug_Input * 3;
    while (Debug_Mode == 1) {
    }
    if (Debug_Mode == 2) Debug_Wait_Frames();
    ZOPI_Sleep(16);
    return Debug_Counter < 10;
}

void End(void)
{
}

} // extern "C"
