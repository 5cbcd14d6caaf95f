#include "runtime_fixture.h"

#include <cstring>

namespace test_app {
std::function<void()> start;
std::function<int()> run;
std::function<void()> end;
} // namespace test_app

extern "C" {
void Start(void) { test_app::start(); }
bool Run(void) { return test_app::run() != 0; }
void End(void) { test_app::end(); }
}

void ResetRuntimeState()
{
    // lifecycle
    Log_Handle = -1;
    Osd_Flag = 0;

    // device control

    // text and log

    // drawing settings
    Linewidth = 0;
    tLeftBoundary = 2;
    tRightBoundary = 158;
    tCharInterval = 2;
    tLineInterval = 2;
    tColor = {255, 255, 255, 0};

    // remote display

    // images

    // overlay
    std::memset(Rgb_Buf, 0, sizeof Rgb_Buf);
    std::memset(Scroll_Buf, 0, sizeof Scroll_Buf);
    Osd_Yuv_Mask_Cb = 64;
    Osd_Yuv_Mask_Cr = 64;
    Graphics_FrameCount = 0;
    Osd_Text_Char_Lib_Addr = nullptr;
    Osd_Text_Char_Lib_Len = 0;
    std::memset(Osd_Files, 0, sizeof Osd_Files);
    Osd_Count = 0;
    std::memset(Osd_Bmp_Buffer, 0, sizeof Osd_Bmp_Buffer);

    // audio

}
