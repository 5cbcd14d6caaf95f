// examples/seek_marker.cpp: finds the red marker with the camera and drives
// up to it. Its camera routine looks for red in every frame and notes where
// it is; the main loop turns left until the red is in view, steers to keep
// it in the middle of the picture while it drives towards it, and stops once
// the marker is wide enough in the picture to be near (about 0.25 m).
#include "stdh.h"

extern "C" {

// What the camera routine saw in the last frame. Frame_Seen counts the
// frames, so the main loop knows whether a new one has come.
static volatile unsigned Frame_Seen;
static volatile int Red_Pairs, Red_Left, Red_Right;

static const int Width = CAMERA_WIDTH, Height = CAMERA_HEIGHT;
static const int Stop_Width = 64;   // pixels: the marker's width when it is near
static const int Cruise = 50;       // forward command (of 100)
static const int Search = 20;       // turning command while the marker is not in view

// A pixel pair is red when its colour difference leans far towards red and
// away from blue (U and V carry an offset of 128).
static bool Is_Red(int u, int v) { return v >= 160 && v - u >= 40; }

static void Seek_Frame(const unsigned char *frame, int, int)
{
    int pairs = 0, left = Width, right = -1;
    for (int y = 0; y < Height; y++) {
        const unsigned char *row = frame + y * CAMERA_ROW_BYTES;
        for (int x = 0; x < Width; x += 2) {
            if (!Is_Red(row[x * 2 + 1], row[x * 2 + 3])) continue;
            pairs++;
            if (x < left) left = x;
            if (x + 1 > right) right = x + 1;
        }
    }
    Red_Pairs = pairs;
    Red_Left = left;
    Red_Right = right;
    Frame_Seen = Frame_Seen + 1;
}

static unsigned Last_Frame;

void Start(void)
{
    OpenMotors();
    SetCameraRoutine(Seek_Frame);
}

bool Run(void)
{
    Sleep(20);
    if (Frame_Seen == Last_Frame) return true;
    Last_Frame = Frame_Seen;
    const int pairs = Red_Pairs, left = Red_Left, right = Red_Right;

    if (pairs < 3) {
        SetMotors(-Search, Search);
        return true;
    }
    const int width = right - left + 1;
    if (width >= Stop_Width) {
        SetMotors(0, 0);
        return false;
    }
    // Positive when the marker is right of the middle: turn right.
    const int off = (left + right + 1) / 2 - Width / 2;
    int turn = off * 2 / 5;
    if (turn > 30) turn = 30;
    if (turn < -30) turn = -30;
    const int forward = (off < 16 && off > -16) ? Cruise : 0;
    SetMotors(forward + turn, forward - turn);
    return true;
}

// Stay stopped a moment so the robot comes to rest before the motors are released.
void End(void)
{
    Sleep(500);
    CloseMotors();
    SetCameraRoutine(0);
}

} // extern "C"
