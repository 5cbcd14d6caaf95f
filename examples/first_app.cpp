// examples/first_app.cpp: the keys held on the remote, shown on its screen
// until the stop key (0x100) is pressed.
#include "stdh.h"

extern "C" {

void Start(void)
{
    OpenGraphics();
}

bool Run(void)
{
    const int keys = GetRemoteKeys();
    ClearScreen(); // each picture starts empty, not over the last one
    DrawText(5, 5, "keys %03x", keys);
    Show();
    Sleep(200);
    return (keys & 0x100) == 0;
}

void End(void)
{
    CloseGraphics();
}

} // extern "C"
