// The remote display's command frames, byte for byte.
#include "rosd_fixture.h"

#include <functional>

namespace {

using RosdStream = RosdTest;

// Whole frames. The demo's 52-byte frame and the three small frames are the
// reference vectors of the frame format: sums 2812, 319, 316 and 335.
TEST_F(RosdStream, WholeFrames)
{
    struct Case {
        const char *name;
        std::function<void()> build;
        Bytes frame;
    };
    const Case cases[] = {
        {"open, show", [] { MBX_ROsd_Open(); MBX_ROsd_Show(); },
         hex("43 4d 44 53 3f 01 00 01 10 00 02 03 45 4e 44 53")},
        {"open, close", [] { MBX_ROsd_Open(); MBX_ROsd_Close(); },
         hex("43 4d 44 53 4f 01 00 01 15 00 02 09 00 00 00 01 04 45 4e 44 53")},
        {"restart, show",
         [] {
             MBX_ROsd_Open();
             MBX_ROsd_Show();
             MBX_ROsd_Restart();
             MBX_ROsd_Show();
         },
         hex("43 4d 44 53 3c 01 00 02 0f 00 03 45 4e 44 53")},
        {"the demo's text",
         [] {
             MBX_ROsd_Open();
             EXPECT_EQ(MBX_ROsd_Draw_Text(5, 5, "Guard Activated."), 17);
             MBX_ROsd_Show();
         },
         hex("43 4d 44 53 fc 0a 00 01 34 00 02 07 11 00 02 00 9e 00 02 00 02 00 ff ff ff 00 05 00 05 00 "
             "47 75 61 72 64 20 41 63 74 69 76 61 74 65 64 2e 00 03 45 4e 44 53")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Osd_Flag = OSD_FLAG_SHOWN | OSD_FLAG_CANVAS_SELECT;
        c.build();
        EXPECT_EQ(written(), c.frame);
        EXPECT_EQ(CMD_Length, c.frame.size());
        EXPECT_EQ(Osd_Flag, OSD_FLAG_SHOWN | OSD_FLAG_CANVAS_SELECT | OSD_FLAG_CMD_PENDING)
            << "sealing sets bit 6 and nothing else";
    }
}

// Each operation's command: coordinates as their low 16 bits, colours in
// R, G, B, T order, the line width and text settings of the moment.
TEST_F(RosdStream, CommandEncodings)
{
    TAG_COLOR c = {1, 2, 3, 4};
    struct Case {
        const char *name;
        std::function<void()> draw;
        Bytes bytes;
    };
    const Case cases[] = {
        {"outline: 2^16+5, -1, 2^16-1, 2^15; width 0 before any setter, no T byte",
         [&] { MBX_ROsd_Draw_Rectangle(65536 + 5, -1, 65535, 32768, &c); },
         hex("05 05 00 ff ff ff ff 00 80 01 02 03 00")},
        {"outline with the width set to 7",
         [&] { MBX_Osd_Set_Linewidth(7); MBX_ROsd_Draw_Rectangle(1, 2, 3, 4, &c); },
         hex("05 01 00 02 00 03 00 04 00 01 02 03 07")},
        {"filled", [&] { MBX_ROsd_Set_Rectangle(-2, 0, 159, 119, &c); },
         hex("06 fe ff 00 00 9f 00 77 00 01 02 03 04")},
        {"clear rectangle", [] { MBX_ROsd_Clear_Rectangle(1, 2, 3, 4); },
         hex("06 01 00 02 00 03 00 04 00 00 00 00 01")},
        {"bitmap: index last", [&] { MBX_ROsd_Draw_Bitmap(static_cast<char>(200), -3, 7, &c); },
         hex("08 fd ff 07 00 01 02 03 04 c8")},
        {"screen", [&] { MBX_ROsd_Set_Screen(&c); }, hex("09 01 02 03 04")},
        {"clear screen", [] { MBX_ROsd_Clear_Screen(); }, hex("09 00 00 00 01")},
        {"scroll", [] { MBX_ROsd_ScrollRectangle(0, 1, 158, 119, -4, 65536 + 2); },
         hex("0a 00 00 01 00 9e 00 77 00 fc ff 02 00")},
        {"mask: Cb above 0x4000 clamped, Cr 0x10", [] { MBX_ROsd_Yuv_Mask_Open(0x4001, 0x10); },
         hex("00 00 40 10 00")},
        {"mask: clamped as unsigned, 0x4000 kept", [] { MBX_ROsd_Yuv_Mask_Open(0xFFFFFFFFu, 0x4000); },
         hex("00 00 40 00 40")},
        {"mask close", [] { MBX_ROsd_Yuv_Mask_Close(); }, hex("01")},
        {"empty text: n = 1, 20 bytes", [] { EXPECT_EQ(MBX_ROsd_Draw_Text(0, 0, "%s", ""), 1); },
         hex("07 01 00 02 00 9e 00 02 00 02 00 ff ff ff 00 00 00 00 00 00")},
        {"text under changed settings, formatted",
         [] {
             MBX_Osd_Set_Text_Boundary(4, 10);
             MBX_Osd_Set_Text_Interval(1, 300);
             TAG_COLOR red = {200, 0, 0, 9};
             MBX_Osd_Set_Text_Color(&red);
             EXPECT_EQ(MBX_ROsd_Draw_Text(-1, 2, "%d%%", 50), 4);
         },
         cat({hex("07 04 00 04 00 96 00 01 00 2c 01 c8 00 00 00 ff ff 02 00"), text_bytes("50%")})},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        MBX_ROsd_Open();
        k.draw();
        EXPECT_EQ(commands(), k.bytes);
    }
}

// The colour is read during the call only: a later change does not reach
// the command.
TEST_F(RosdStream, ColourIsCopiedAtTheCall)
{
    TAG_COLOR c = {1, 2, 3, 4};
    MBX_ROsd_Open();
    MBX_ROsd_Set_Screen(&c);
    c = {9, 9, 9, 9};
    EXPECT_EQ(commands(), hex("09 01 02 03 04"));
}

TEST_F(RosdStream, IndexRunsOneTo255ThenOneNeverZero)
{
    std::vector<unsigned> seen;
    for (int i = 0; i < 256; i++) {
        MBX_ROsd_Open();
        MBX_ROsd_Show();
        seen.push_back(CMD_Buf[7] & 0xFF);
        EXPECT_EQ(seen.back(), CMD_Index);
    }
    EXPECT_EQ(seen[0], 1u);
    EXPECT_EQ(seen[254], 255u);
    EXPECT_EQ(seen[255], 1u);
}

// Before the first open nothing is a frame: sealing and drawing write nothing.
TEST_F(RosdStream, ClosedBufferTakesNothing)
{
    TAG_COLOR c = {1, 2, 3, 4};
    Osd_Flag = OSD_FLAG_SHOWN;
    MBX_ROsd_Show();
    MBX_ROsd_Close();
    MBX_ROsd_Set_Screen(&c);
    MBX_ROsd_Draw_Rectangle(1, 2, 3, 4, &c);
    EXPECT_EQ(MBX_ROsd_Draw_Text(0, 0, "abc"), 0);
    MBX_ROsd_Yuv_Mask_Close();
    EXPECT_EQ(write_offset(), 0u);
    EXPECT_EQ(CMD_Length, 0u);
    EXPECT_EQ(CMD_Index, 0u);
    EXPECT_EQ(Osd_Flag, OSD_FLAG_SHOWN);
    for (size_t i = 0; i < sizeof CMD_Buf; i++) ASSERT_EQ(CMD_Buf[i], 0) << i;
}

// A sealed frame waits unchanged: drawing adds nothing, and sealing it again
// keeps its bytes and its index, so a retransmission is the same frame.
TEST_F(RosdStream, SealedFrameStaysAsItIs)
{
    TAG_COLOR c = {1, 2, 3, 4};
    MBX_ROsd_Open();
    MBX_ROsd_Show();
    const Bytes sealed = written();
    MBX_ROsd_Set_Screen(&c);
    EXPECT_EQ(MBX_ROsd_Draw_Text(0, 0, "abc"), 0);
    MBX_ROsd_Show();
    MBX_ROsd_Close();
    EXPECT_EQ(written(), sealed);
    EXPECT_EQ(CMD_Index, 1);

    // Bit 6 lost to the overlay's open: the next seal marks the frame waiting
    // again instead of appending past its trailer.
    Osd_Flag = 0;
    MBX_ROsd_Show();
    EXPECT_EQ(written(), sealed);
    EXPECT_EQ(Osd_Flag, OSD_FLAG_CMD_PENDING);

    // An open drops the waiting frame whatever it held, index kept.
    MBX_ROsd_Open();
    EXPECT_EQ(written(), hex("43 4d 44 53 3f 01 00 01 10 00 02"));
    EXPECT_EQ(CMD_Length, 0);
    EXPECT_EQ(Osd_Flag, 0u);
    MBX_ROsd_Show();
    EXPECT_EQ(CMD_Index, 2);
}

// The room for drawing: 2032 bytes after the begin command, 2033 after a
// restart. A command that would not leave room for the end command and the
// trailer is dropped whole, and the frame still seals within 2048 bytes.
TEST_F(RosdStream, FrameFillsToExactly2048AndDropsWhatDoesNotFit)
{
    TAG_COLOR c = {1, 2, 3, 4};
    for (int restarted : {0, 1}) {
        for (int over : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "restarted " << restarted << ", over " << over);
            ResetRuntimeState();
            MBX_ROsd_Open();
            if (restarted) {
                MBX_ROsd_Show();
                MBX_ROsd_Restart();
            }
            // 150 rectangles (1950 bytes) and a text of 19 + n bytes fill the
            // room exactly with n = 63, or 64 after a restart.
            for (int i = 0; i < 150; i++) MBX_ROsd_Set_Rectangle(0, 0, 1, 1, &c);
            const std::string text(62 + restarted + over, 'x');
            EXPECT_EQ(MBX_ROsd_Draw_Text(0, 0, "%s", text.c_str()), over ? 0 : static_cast<int>(text.size()) + 1);
            MBX_ROsd_Show();
            EXPECT_EQ(CMD_Length, over ? 10 + (1 - restarted) + 1950 + 5 : 2048);
            const Bytes f = written();
            ASSERT_EQ(f.size(), CMD_Length);
            EXPECT_EQ(f[8] | f[9] << 8, CMD_Length);
            EXPECT_EQ(Bytes(f.end() - 5, f.end()), hex("03 45 4e 44 53"));
        }
    }
}

// Filled to the last command, the close command still fits; the clear
// screen before it is dropped like any other command that does not.
TEST_F(RosdStream, CloseOfAFullFrameKeepsItWellFormed)
{
    TAG_COLOR c = {1, 2, 3, 4};
    MBX_ROsd_Open();
    for (int i = 0; i < 1000; i++) MBX_ROsd_Set_Screen(&c); // far more than fits
    EXPECT_EQ(write_offset(), 11u + 5u * 406u);
    MBX_ROsd_Close();
    const Bytes f = written();
    EXPECT_EQ(f.size(), 11u + 5u * 406u + 5u);
    EXPECT_EQ(CMD_Length, f.size());
    EXPECT_EQ(Bytes(f.end() - 10, f.end()), hex("09 01 02 03 04 04 45 4e 44 53"));
}

// The text command never takes more than the shared scratch holds: a text of
// 600 characters is cut to 511 and its zero.
TEST_F(RosdStream, LongTextIsCutToTheScratchBuffer)
{
    MBX_ROsd_Open();
    const std::string text(600, 'y');
    EXPECT_EQ(MBX_ROsd_Draw_Text(1, 1, "%s", text.c_str()), 512);
    const Bytes cmd = commands();
    ASSERT_EQ(cmd.size(), 19u + 512u);
    EXPECT_EQ(cmd[1] | cmd[2] << 8, 512);
    EXPECT_EQ(Bytes(cmd.begin() + 19, cmd.end()), text_bytes(std::string(511, 'y')));
}

} // namespace
