// A test application with a known call graph, for the profiler and
// coverage: Start calls Leaf 10 times and Middle 3 times (each calls Leaf
// twice), tail-calls Other through Hop once, and attaches a per-frame
// routine that calls Leaf. Never_Called is never called, and the branch in
// Middle goes one way only.
#include "stdh.h"

extern "C" {

volatile int Profile_Sink;
volatile int Profile_Frames;

__attribute__((noinline)) int Leaf(int x)
{
    return x * 3 + 1;
}

__attribute__((noinline)) int Other(int x)
{
    return x ^ 0x55;
}

// Ends in a branch to Other: a tail call.
__attribute__((noinline)) int Hop(int x)
{
    return Other(x + 7);
}

__attribute__((noinline)) int Middle(int x)
{
    int a = Leaf(x);
    if (a < 0) {
        Profile_Sink = a;
    }
    return a + Leaf(a);
}

__attribute__((noinline)) int Never_Called(int x)
{
    return x - 1;
}

void Profile_Frame(unsigned, unsigned, unsigned)
{
    Profile_Frames = Profile_Frames + 1;
    Profile_Sink = Leaf(Profile_Frames);
}

void Start(void)
{
    int s = 0;
    for (int i = 0; i < 10; i++) s += Leaf(i);
    for (int i = 0; i < 3; i++) s += Middle(i);
    s += Hop(s);
    Profile_Sink = s;
    if (Profile_Sink == 12345) Profile_Sink = Never_Called(s);
    ZOPI_AttachVideoProc(Profile_Frame);
}

bool Run(void)
{
    ZOPI_Sleep(32); // about 200 ms: a few frames
    return false;
}

void End(void)
{
}

} // extern "C"
