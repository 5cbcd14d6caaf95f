// examples/patrol.cpp: key 0x04 starts a patrol, four legs of a square,
// with the infrared light blinking while the tracks move and the leg shown
// on the camera's picture; key 0x100 stops it (and the application) at once.
#include "stdh.h"

extern "C" {

// assets/font8x16.fnt, linked in by examples/CMakeLists.txt (ASSETS).
extern const unsigned char Patrol_Font[];
extern const unsigned int Patrol_Font_size;

enum { KEY_GO = 0x04, KEY_STOP = 0x100, SPEED = 60000 };

// The overlay's canvas is painted, then Show puts it on the camera's frames.
static void Overlay(const char *what, int leg)
{
    Color black = {0, 0, 0, 0}, orange = {255, 160, 0, 0};
    MBX_Osd_Clear_Screen(); // transparent everywhere: the camera shows
    MBX_Osd_Set_Rectangle(0, 0, 159, 17, &black);
    MBX_Osd_Set_Text_Color(&orange);
    MBX_Osd_Draw_Text(4, 1, "%s %d", what, leg);
    MBX_Osd_Show();
}

// Drives for steps of 100 ms with the light blinking; false when stopped.
static bool Drive(int left, int right, int steps)
{
    SetMotors(left, right);
    for (int i = 0; i < steps; i++) {
        SetIR(i % 2 == 0);
        Sleep(100);
        if (GetRemoteKeyStatus(KEY_STOP)) {
            return false;
        }
    }
    return true;
}

void Start(void)
{
    MBX_Osd_Open();
    MBX_Osd_Set_Text_Font(reinterpret_cast<const char *>(Patrol_Font), Patrol_Font_size);
    Overlay("READY", 0);
    OpenMotors();
    OpenIR();
}

bool Run(void)
{
    if (GetRemoteKeyStatus(KEY_STOP)) {
        return false;
    }
    if (!GetRemoteKeyStatus(KEY_GO)) {
        Sleep(50);
        return true;
    }
    for (int leg = 1; leg <= 4; leg++) {
        Overlay("LEG", leg);
        if (!Drive(SPEED, SPEED, 10) || !Drive(SPEED, -SPEED, 4)) {
            break;
        }
    }
    SetMotors(0, 0);
    SetIR(false);
    Overlay("DONE", 4);
    return !GetRemoteKeyStatus(KEY_STOP);
}

void End(void)
{
    CloseMotors();
    SetIR(false);
    CloseIR();
}

} // extern "C"
