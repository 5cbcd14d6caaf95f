// An application with a warning in it: it must still build.
#include "stdh.h"

extern "C" {
void Start(void)
{
    int unused;
}
bool Run(void) { return false; }
void End(void) {}
}
