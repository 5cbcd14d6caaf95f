// A test application that makes, on request, one of the mistakes that fail
// silently on the robot: the simulator's misuse tests set Misuse_Select
// before the run. Every case does its mistake in Run and ends the program.
#include "stdh.h"

extern "C" {

volatile unsigned Misuse_Select = 0;
volatile unsigned Misuse_Sink;

static const Color kRed = {255, 0, 0, 0};

// Busy for about 4 million instructions: more than half of a frame's time.
__attribute__((noinline)) void Misuse_Slow_Routine(unsigned int, unsigned int, unsigned int)
{
    for (unsigned i = 0; i < 1000000; i++) Misuse_Sink = i;
}

// A per-frame routine that calls the API, which it may not.
void Misuse_Api_Routine(unsigned int, unsigned int, unsigned int)
{
    Log("from the routine");
    DrawText(0, 0, "from the routine");
    Show(); // the last call: it returns to the firmware itself
}

// A service call with any function number (r0): as a stub, the number in r1.
__attribute__((naked)) unsigned Misuse_Service(unsigned)
{
    __asm__ volatile("stmfd sp!, {r0-r3, lr}\n"
                     "mov r1, r0\n"
                     "mov r2, sp\n"
                     "ldr r3, =0x4D425831\n" // the guard word
                     "svc #0xF0\n"
                     "add sp, sp, #16\n"
                     "ldmfd sp!, {pc}\n"
                     ".ltorg\n");
}

__attribute__((noinline)) void Misuse_Camera(const unsigned char *yuv, int, int)
{
    Misuse_Sink = yuv[0];
}

void Start(void) {}

bool Run(void)
{
    switch (Misuse_Select) {
    case 1: // a file that is not on the card
        OpenFileSystem();
        OpenFile("A:\\missing.txt");
        break;
    case 2: // more drawing than one frame holds, then shown
        OpenGraphics();
        SetLineWidth(1);
        for (int i = 0; i < 200; i++) SetRectangle(i % 160, 0, i % 160, 10, kRed);
        Show();
        break;
    case 3: // drawn and never shown
        OpenGraphics();
        DrawText(0, 0, "never shown");
        break;
    case 4: // an outline before any line width was set
        OpenGraphics();
        DrawRectangle(0, 0, 10, 10, kRed);
        Show();
        break;
    case 5: // an image the remote never received
        OpenGraphics();
        DrawImage(3, 0, 0, kRed);
        Show();
        break;
    case 6: // a playback of a file that is not there
        StartAudioPlayback("A:\\missing.wav");
        break;
    case 7: { // overlay text without a font, and painting never shown
        TAG_COLOR red = kRed;
        MBX_Osd_Open();
        MBX_Osd_Draw_Text(0, 0, "no font");
        MBX_Osd_Set_Rectangle(0, 0, 10, 10, &red);
        Sleep(100);
        break;
    }
    case 8: // a per-frame routine that takes too long
        ZOPI_AttachVideoProc(Misuse_Slow_Routine);
        Sleep(100);
        ZOPI_FreeVideoProc();
        break;
    case 20: // drawn, then closed without a Show: the closing frame clears it at once
        OpenGraphics();
        DrawText(0, 0, "closed unseen");
        CloseGraphics();
        break;
    case 21: // API calls from the per-frame routine
        ZOPI_AttachVideoProc(Misuse_Api_Routine);
        Sleep(100);
        ZOPI_FreeVideoProc();
        break;
    case 22: // conversions the formatter does not support
        Log("speed %f, then %d", 1.5, 3);
        Log("ticks %lld", 5ll);
        break;
    case 23: { // text longer than DrawText and Log hold
        static char longer[301];
        for (int i = 0; i < 300; i++) longer[i] = (char)('a' + i % 26);
        OpenGraphics();
        DrawText(0, 0, "%s", longer);
        Show();
        Log("%s", longer);
        CloseGraphics();
        break;
    }
    case 24: // the light and the motors used before they were opened
        SetIR(true);
        SetMotors(10, 10);
        break;
    case 25: // a text that wraps below the screen's last row
        OpenGraphics();
        DrawText(0, 0, "fits");
        DrawText(4, 100, "battery 7.2 V, speed 40 %%");
        Sleep(10); // unlike the other cases' ends, which the compiler may share
        Show();
        break;
    case 9: // 500 function numbers that no service has
        for (unsigned n = 0x1000; n < 0x1000 + 500; n++) Misuse_Service(n);
        break;
    case 10: { // a sound from memory that is not a WAV
        static const unsigned char not_wav[8] = {'R', 'I', 'F', 'X', 0, 0, 0, 0};
        StartAudioPlaybackFromMemory(not_wav, sizeof not_wav);
        break;
    }
    case 11: // a camera routine that is data, not code
        SetCameraRoutine(reinterpret_cast<CameraRoutine>(reinterpret_cast<uintptr_t>(&Misuse_Select)));
        SetCameraRoutine(0);
        break;
    case 12: // the frame counter takes the camera routine's place
        SetCameraRoutine(Misuse_Camera);
        MBX_Graphics_Open();
        Sleep(100);
        MBX_Graphics_Close();
        break;
    case 13: // the overlay's text width before a font
        Misuse_Sink = (unsigned)GetOsdTextWidth("no font");
        break;
    case 14: // a 16-bit timer reading after the count has passed 65535
        ResetTimer();
        Sleep(1000);
        Misuse_Sink = ReadTimer();
        break;
    case 15: // key edges read too seldom for a short press
        GetRemoteKeysPressed();
        Sleep(500);
        Misuse_Sink = (unsigned)GetRemoteKeysPressed();
        break;
    default: // all done right: nothing to report
        OpenGraphics();
        SetLineWidth(2);
        DrawRectangle(0, 0, 10, 10, kRed);
        DrawText(0, 20, "shown");
        Show();
        CloseGraphics();
        break;
    }
    return false;
}

void End(void) {}
}
