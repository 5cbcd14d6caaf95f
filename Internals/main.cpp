/*
 * The main loop: prepare, Start once, Run until it returns false, End, shut
 * down. The host build compiles this file under another name for main, so
 * the test runner keeps its own.
 */
#include "mbx.h"
#include "mobex.h"

extern "C" int main(void)
{
    Initialize();
    Start();
    while (Run()) {
    }
    End();
    Uninitialize();
    return 0;
}
