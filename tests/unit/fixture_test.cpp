// What every unit test starts from: the reset routines beside each runtime
// file's globals put them back to what the loader leaves (what they hold
// when this process starts), and the fake firmware answers only the
// services it models.
#include "runtime_fixture.h"

#include <gtest/gtest-spi.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Global {
    const char *name;
    void *at;
    size_t size;
    std::vector<unsigned char> start;
};

#define GLOBAL(g) Global{#g, const_cast<void *>(static_cast<const volatile void *>(&(g))), sizeof(g), {}}

// Taken before main: nothing of the runtime has run yet.
std::vector<Global> &globals()
{
    static std::vector<Global> all = [] {
        std::vector<Global> v = {
            GLOBAL(Log_Handle), GLOBAL(Osd_Flag), GLOBAL(Motor_State), GLOBAL(Wide_Char_Buf),
            GLOBAL(MBX_Print_Buffer), GLOBAL(Log_Buffer), GLOBAL(Linewidth), GLOBAL(tLeftBoundary),
            GLOBAL(tRightBoundary), GLOBAL(tCharInterval), GLOBAL(tLineInterval), GLOBAL(tColor),
            GLOBAL(CMD_Buf), GLOBAL(pCmd), GLOBAL(CMD_Length), GLOBAL(CMD_Index), GLOBAL(DTBuffer),
            GLOBAL(ROsd_Files), GLOBAL(ROsd_Count), GLOBAL(ROsd_Bmp_Buffer), GLOBAL(Rgb_Buf),
            GLOBAL(Scroll_Buf), GLOBAL(Osd_Yuv_Mask_Cb), GLOBAL(Osd_Yuv_Mask_Cr), GLOBAL(Graphics_FrameCount),
            GLOBAL(Osd_Text_Char_Lib_Addr), GLOBAL(Osd_Text_Char_Lib_Len), GLOBAL(Osd_Files), GLOBAL(Osd_Count),
            GLOBAL(Osd_Bmp_Buffer), GLOBAL(pfnSeek), GLOBAL(pfnRead), GLOBAL(pfnWrite), GLOBAL(pfnClose),
            GLOBAL(pAudio), GLOBAL(WaveHeadBuffer), GLOBAL(Wave), GLOBAL(Wave_Buffer), GLOBAL(Wave_Image_Whole),
            GLOBAL(Wave_Image_Building), GLOBAL(Audio_Buffer), GLOBAL(Apu), GLOBAL(FillBuffer), GLOBAL(Apufg),
            GLOBAL(ApuStopIndex), GLOBAL(uiStartAddress),
        };
        for (Global &g : v) {
            const auto *p = static_cast<const unsigned char *>(g.at);
            g.start.assign(p, p + g.size);
        }
        return v;
    }();
    return all;
}
const bool taken_at_start = !globals().empty();

using Reset = RuntimeTest;

TEST_F(Reset, EveryGlobalIsBackToItsStartValue)
{
    ASSERT_TRUE(taken_at_start);
    for (const Global &g : globals()) std::memset(g.at, 0xA5, g.size);
    ResetRuntimeState();
    for (const Global &g : globals()) {
        EXPECT_EQ(std::memcmp(g.at, g.start.data(), g.size), 0) << g.name;
    }
}

// The compositor's plans are file-scope state of their own: after a reset
// a shown overlay from before blends nothing into a frame.
TEST_F(Reset, TheCompositorsPlansAreEmptiedToo)
{
    MBX_Osd_Open();
    TAG_COLOR red = {255, 0, 0, 0};
    for (int canvas = 0; canvas < 2; canvas++) { // a plan for each
        MBX_Osd_Set_Screen(&red);
        MBX_Osd_Show();
    }
    std::vector<uint8_t> frame(OSD_CANVAS_BYTES, 0x40);
    MBX_Osd_Draw_Buffer_To_Yuv(reinterpret_cast<uintptr_t>(frame.data()), OSD_WIDTH, OSD_HEIGHT);
    ASSERT_NE(frame, std::vector<uint8_t>(OSD_CANVAS_BYTES, 0x40)) << "the shown canvas blends";

    ResetRuntimeState();
    Osd_Flag |= OSD_FLAG_SHOWN;
    std::vector<uint8_t> after(OSD_CANVAS_BYTES, 0x40);
    MBX_Osd_Draw_Buffer_To_Yuv(reinterpret_cast<uintptr_t>(after.data()), OSD_WIDTH, OSD_HEIGHT);
    EXPECT_EQ(after, std::vector<uint8_t>(OSD_CANVAS_BYTES, 0x40));
}

using FakeFirmware = RuntimeTest;

TEST_F(FakeFirmware, ACallOfAServiceItDoesNotModelFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(ZOPI_SetRCIcon(3), "does not model ZOPI_SetRCIcon");
    EXPECT_EQ(fw().unmodelled, std::vector<std::string>{"ZOPI_SetRCIcon"});
    fw().on("ZOPI_SetRCIcon", [](const fake::Call &) { return 7; }); // scripted: answered
    EXPECT_EQ(ZOPI_SetRCIcon(3), 7);
    EXPECT_EQ(fw().unmodelled.size(), 1u);
}

} // namespace
