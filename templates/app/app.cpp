// A robot application: the runtime calls Start once, then Run until it
// returns false, then End. This one shows a logo and the keys held on the
// remote's screen, and ends on the stop key.
#include "stdh.h"

extern "C" {

// assets/logo.bmp, linked into the image by CMakeLists.txt (ASSETS logo.bmp=Logo).
extern const unsigned char Logo[];
extern const unsigned int Logo_size;

enum { KEY_STOP = 0x100 };

static int Logo_Index;
static int Passes;

void Start(void)
{
    OpenGraphics();
    // Images go to the remote once; RegisterImage answers the count so far.
    OpenImageRegister();
    Logo_Index = RegisterImage(Logo, (int)Logo_size) - 1;
    CloseImageRegister();
    Log("app started"); // Log ends each line itself
}

bool Run(void)
{
    const Color white = {255, 255, 255, 0};
    const Color magenta = {255, 0, 255, 0}; // no pixel of the logo has it: nothing is left out
    const int keys = GetRemoteKeys();
    ClearScreen(); // each frame starts from an empty screen
    SetTextColor(white);
    DrawImage(Logo_Index, 4, 4, magenta);
    DrawText(36, 8, "My app");
    DrawText(4, 40, "keys %03x", keys);
    Show();
    Passes++;
    Sleep(250);
    return (keys & KEY_STOP) == 0;
}

void End(void)
{
    Log("app ran %d passes", Passes);
    CloseGraphics();
}

} // extern "C"
