// A test application that misbehaves on request: the simulator's fault
// tests set Fault_Select before the run, or call the routines by name.
#include "stdh.h"

extern "C" {

volatile unsigned Fault_Select = 0;
volatile unsigned *volatile Fault_Pointer = (volatile unsigned *)0x10; // nothing is mapped there
volatile unsigned Fault_Target = 0x00600000;                           // RAM, but not code
volatile unsigned Fault_Sink;
volatile unsigned Fault_Depth = 0xFFFFFFFFu; // recursion deeper than any stack

__attribute__((noinline)) void Fault_NullWrite(void)
{
    *Fault_Pointer = 0x1234;
}

__attribute__((noinline)) void Fault_NullRead(void)
{
    Fault_Sink = *Fault_Pointer;
}

__attribute__((noinline)) void Fault_Undefined(void)
{
    __asm__ volatile(".word 0xe7f000f0");
}

__attribute__((noinline)) void Fault_JumpOutside(void)
{
    ((void (*)(void))Fault_Target)();
}

__attribute__((noinline)) unsigned Fault_Recurse(unsigned depth)
{
    volatile unsigned pad[64];
    pad[0] = depth;
    if (depth < Fault_Depth) return Fault_Recurse(depth + 1) + pad[0];
    return pad[0];
}

__attribute__((noinline)) void Fault_Spin(void)
{
    for (;;) {
        Fault_Sink = Fault_Sink + 1;
    }
}

__attribute__((noinline)) void Fault_BadBuffer(void)
{
    ZOPI_SendRfVideo((const void *)0x10, 16);
}

// A trap with another guard word: as a stub, but r3 is wrong.
__attribute__((naked)) unsigned Fault_WrongGuard(void)
{
    __asm__ volatile("stmfd sp!, {r0-r3, lr}\n"
                     "mov r1, #0x27\n" // ZOPI_IRon
                     "mov r2, sp\n"
                     "ldr r3, =0x12345678\n"
                     "svc #0xF0\n"
                     "add sp, sp, #16\n"
                     "ldmfd sp!, {pc}\n"
                     ".ltorg\n");
}

// A loop of blocks that touch no memory, then the instruction at
// Fault_Probe (the tests write it) in a block ending in a branch into code;
// r1 holds an address where nothing is mapped.
__attribute__((naked)) void Fault_AfterLoop(void)
{
    __asm__ volatile("mov r2, #3\n"
                     "1: subs r2, r2, #1\n"
                     "bne 1b\n"
                     "mov r1, #0x10\n"
                     ".global Fault_Probe\n"
                     "Fault_Probe: add r0, r0, #1\n"
                     "b 2f\n"
                     "2: bx lr\n");
}

__attribute__((naked)) void Fault_UnknownTrap(void)
{
    __asm__ volatile("svc #0x42\n"
                     "bx lr\n");
}

void Start(void)
{
}

bool Run(void)
{
    switch (Fault_Select) {
    case 1: Fault_NullWrite(); break;
    case 2: Fault_NullRead(); break;
    case 3: Fault_Undefined(); break;
    case 4: Fault_JumpOutside(); break;
    case 5: Fault_Recurse(0); break;
    case 6: Fault_Spin(); break;
    case 7: Fault_BadBuffer(); break;
    case 8: Fault_WrongGuard(); break;
    case 9: Fault_UnknownTrap(); break;
    case 10: for (;;) ZOPI_Sleep(1000); // sleeps forever
    case 11: Log("%s", (char *)42); break; // a bad pointer, read inside the runtime
    case 12: Fault_AfterLoop(); break;
    }
    return false;
}

void End(void)
{
}

} // extern "C"
