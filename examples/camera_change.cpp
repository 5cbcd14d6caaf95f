// examples/camera_change.cpp: a sentry that watches the camera. Its camera
// routine keeps the brightness of 10 x 8 blocks of the picture, compares
// each frame with the picture it took when armed, and counts the blocks that
// changed; the main loop reports the first change with its time.
#include "stdh.h"

extern "C" {

enum { COLS = 10, ROWS = 8, BLOCK_W = CAMERA_WIDTH / COLS, BLOCK_H = CAMERA_HEIGHT / ROWS };
enum { CHANGE = 24, ALARM_BLOCKS = 3, WATCH_MS = 4000 };

// Written by the camera routine, read by the main loop: one word each.
static volatile unsigned Frames;
static volatile int Changed_Blocks;

// The camera routine's own: the picture when armed.
static int Armed_Y[ROWS][COLS];
static bool Armed;

// The mean brightness of each block (Y is every other byte of a row) against
// the armed picture's: about 100,000 instructions a frame, well inside the
// budget of half a frame.
static void Watch(const unsigned char *yuv, int, int)
{
    int changed = 0;
    for (int r = 0; r < ROWS; r++) {
        for (int c = 0; c < COLS; c++) {
            int sum = 0;
            for (int y = r * BLOCK_H; y < (r + 1) * BLOCK_H; y++) {
                const unsigned char *p = yuv + y * CAMERA_ROW_BYTES + c * BLOCK_W * 2;
                for (int x = 0; x < BLOCK_W; x++) sum += p[2 * x];
            }
            const int mean = sum / (BLOCK_W * BLOCK_H);
            if (!Armed) Armed_Y[r][c] = mean;
            const int d = mean - Armed_Y[r][c];
            if (d > CHANGE || d < -CHANGE) changed++;
        }
    }
    Armed = true;
    Changed_Blocks = changed;
    Frames = Frames + 1;
}

void Start(void)
{
    ResetTimer();
    SetCameraRoutine(Watch);
}

bool Run(void)
{
    Sleep(50);
    if (Changed_Blocks >= ALARM_BLOCKS) {
        Log("change at %u ms: %d blocks, frame %u", GetMilliseconds(), Changed_Blocks, Frames);
        return false;
    }
    if (GetMilliseconds() > WATCH_MS) {
        Log("no change in %u frames", Frames);
        return false;
    }
    return true;
}

void End(void)
{
    SetCameraRoutine(0);
}

} // extern "C"
