/*
 * The demo: one of three keys shows "Guard Activated." on the remote's
 * screen and drives both tracks one way and then the other while the
 * infrared light blinks; the stop key ends the application.
 */
#include "stdh.h"

extern "C" {

enum {
    KEY_STOP = 0x100,
    DRIVE_SPEED = 99999999,
    BLINK_LAST = 3000,
    BLINK_STEP = 100,
};

/* 31 steps, the light off at even steps and on at odd ones, ending off. */
static void Blink(void)
{
    for (int count = 0; count <= BLINK_LAST; count += BLINK_STEP) {
        OpenIR();
        SetIR((count / BLINK_STEP) % 2 != 0);
        CloseIR();
        Sleep(100);
    }
}

void Start(void)
{
    OpenGraphics();
}

bool Run(void)
{
    if (GetRemoteKeyStatus(KEY_STOP)) {
        return false;
    }
    if (!GetRemoteKeyStatus(0x04) && !GetRemoteKeyStatus(0x08) && !GetRemoteKeyStatus(0x01)) {
        return true;
    }
    DrawText(5, 5, "Guard Activated.");
    Show();
    OpenMotors();
    SetMotors(DRIVE_SPEED, DRIVE_SPEED);
    Blink();
    SetMotors(-DRIVE_SPEED, -DRIVE_SPEED);
    Blink();
    ClearScreen();
    SetMotors(0, 0);
    CloseMotors();
    return true;
}

void End(void)
{
    CloseGraphics();
}

} // extern "C"
