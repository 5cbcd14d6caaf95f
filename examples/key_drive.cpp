// examples/key_drive.cpp: drives while keys are held on the remote: KEY_2
// forward, KEY_3 back, KEY_0 and KEY_1 turn left and right. The motors
// change only when a key goes down or up; KEY_8 ends the drive, and so do
// ten seconds without a key.
#include "stdh.h"

extern "C" {

enum { SPEED = 60000, IDLE_MS = 10000 };

static int Held;         // the keys held, as the edges tell
static uint32 Last_Edge; // GetMilliseconds at the last press or release

static void Drive(int keys)
{
    int left = 0, right = 0;
    if (keys & KEY_2) left += SPEED, right += SPEED;
    if (keys & KEY_3) left -= SPEED, right -= SPEED;
    if (keys & KEY_0) left -= SPEED / 2, right += SPEED / 2;
    if (keys & KEY_1) left += SPEED / 2, right -= SPEED / 2;
    SetMotors(left, right);
}

void Start(void)
{
    OpenMotors();
    ResetTimer();
}

bool Run(void)
{
    const int pressed = GetRemoteKeysPressed();
    const int released = GetRemoteKeysReleased();
    const uint32 now = GetMilliseconds();
    if (pressed & KEY_8) {
        return false;
    }
    if (pressed || released) {
        Held = (Held | pressed) & ~released;
        Drive(Held);
        Last_Edge = now;
        DebugPrint("%u ms: pressed %03x, released %03x", now, pressed, released);
    } else if (Held == 0 && now - Last_Edge > IDLE_MS) {
        Log("no key for %u ms", now - Last_Edge);
        return false;
    }
    Sleep(20);
    return true;
}

void End(void)
{
    CloseMotors();
}

} // extern "C"
