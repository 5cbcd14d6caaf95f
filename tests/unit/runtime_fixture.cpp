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
    Motor_State = 0;

    // text and log
    std::memset(MBX_Print_Buffer, 0, sizeof MBX_Print_Buffer);
    std::memset(Log_Buffer, 0, sizeof Log_Buffer);

    // drawing settings
    Linewidth = 0;
    tLeftBoundary = 2;
    tRightBoundary = 158;
    tCharInterval = 2;
    tLineInterval = 2;
    tColor = Color{255, 255, 255, 0};

    // remote display
    std::memset(const_cast<char *>(CMD_Buf), 0, sizeof CMD_Buf);
    pCmd = reinterpret_cast<volatile unsigned char *>(CMD_Buf);
    CMD_Length = 0;
    CMD_Index = 0;
    std::memset(DTBuffer, 0, sizeof DTBuffer);

    // images
    std::memset(ROsd_Files, 0, sizeof ROsd_Files);
    ROsd_Count = 0;
    std::memset(const_cast<char *>(ROsd_Bmp_Buffer), 0, sizeof ROsd_Bmp_Buffer);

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
    std::memset(&Wave, 0, sizeof Wave);
    std::memset(Wave_Buffer, 0, sizeof Wave_Buffer);
    std::memset(WaveHeadBuffer, 0, sizeof WaveHeadBuffer);
    std::memset(Audio_Buffer, 0, sizeof Audio_Buffer);
    pfnSeek = Buffer_Seek;
    pfnRead = Buffer_Read;
    pfnWrite = Buffer_Write;
    pfnClose = Buffer_Close;
    pAudio = nullptr;
    Wave_Image_Whole = nullptr;
    Wave_Image_Building = nullptr;
    Apu = nullptr;
    FillBuffer = nullptr;
    Apufg = 0;
    ApuStopIndex = 0;
    uiStartAddress = 0;
}
