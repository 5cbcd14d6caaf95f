// examples/remote_draw.cpp: one picture on the remote's screen: a
// background, outlined boxes of two line widths, a cleared window that shows
// the camera, a registered image and coloured text.
#include "stdh.h"

extern "C" {

// assets/robot_logo.bmp, linked in by examples/CMakeLists.txt (ASSETS).
extern const unsigned char Robot_Logo[];
extern const unsigned int Robot_Logo_size;

static int Logo;

void Start(void)
{
    OpenImageRegister();
    Logo = RegisterImage(Robot_Logo, (int)Robot_Logo_size) - 1; // answers the count so far
    CloseImageRegister();                                       // sends the images to the remote
    OpenGraphics();
}

bool Run(void)
{
    const Color navy = {0, 0, 96, 0}, yellow = {255, 220, 0, 0}, white = {255, 255, 255, 0};
    const Color magenta = {255, 0, 255, 0}, green = {0, 200, 0, 0};

    SetScreen(navy);
    SetLineWidth(1);
    DrawRectangle(2, 2, 157, 117, white);
    SetLineWidth(3);
    DrawRectangle(8, 30, 70, 80, yellow);
    ClearRectangle(90, 30, 150, 80); // transparent: the camera shows through
    DrawImage(Logo, 24, 44, magenta); // the logo's magenta pixels are left out
    SetTextColor(white);
    DrawText(8, 8, "Remote drawing");
    SetTextColor(green);
    DrawText(8, 92, "battery %d", GetBatteryVoltage());
    Show();
    Sleep(1000);
    return false;
}

void End(void)
{
    CloseGraphics();
}

} // extern "C"
