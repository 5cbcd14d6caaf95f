// The application's drawing calls on the remote's screen.
#include "rosd_fixture.h"

namespace {

using Graphics = RosdTest;

const Bytes kDemoFrame = hex(
    "43 4d 44 53 fc 0a 00 01 34 00 02 07 11 00 02 00 9e 00 02 00 02 00 ff ff ff 00 05 00 05 00 "
    "47 75 61 72 64 20 41 63 74 69 76 61 74 65 64 2e 00 03 45 4e 44 53");

TEST_F(Graphics, DemoTextReachesTheRemoteAsTheReferenceFrame)
{
    ack_always();
    OpenGraphics();
    EXPECT_EQ(DrawText(5, 5, "Guard Activated."), 17);
    Show();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], kDemoFrame);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"    Write Attempt 0", "      Waiting for Index 1",
                                                     "      Call 1: Right Index 1", "    Send took 1 "}));

    // The next frame, with nothing drawn, is the show command alone.
    Show();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], hex("43 4d 44 53 3c 01 00 02 0f 00 03 45 4e 44 53"));
}

// The text is formatted once: a '%' it produces is drawn as a '%', and the
// count includes it. The text is cut at 255 characters.
TEST_F(Graphics, DrawTextFormatsOnceAndCutsAt255)
{
    struct Case {
        const char *name;
        std::function<int()> draw;
        std::string text;
    };
    const Case cases[] = {
        {"percent produced", [] { return DrawText(0, 0, "%d%%", 75); }, "75%"},
        {"percent in an argument", [] { return DrawText(0, 0, "%s", "%d%s%n"); }, "%d%s%n"},
        {"empty", [] { return DrawText(0, 0, "%s", ""); }, ""},
        {"300 characters", [] { return DrawText(0, 0, "%s", std::string(300, 'k').c_str()); },
         std::string(255, 'k')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        OpenGraphics();
        EXPECT_EQ(c.draw(), static_cast<int>(c.text.size()) + 1);
        const Bytes cmd = commands();
        ASSERT_EQ(cmd.size(), 19 + c.text.size() + 1);
        EXPECT_EQ(Bytes(cmd.begin() + 19, cmd.end()), text_bytes(c.text));
        EXPECT_EQ(std::string(DTBuffer), c.text);
    }
}

TEST_F(Graphics, CallsAndTheCommandsTheyAppend)
{
    const Color c = {10, 20, 30, 40};
    struct Case {
        const char *name;
        std::function<void()> draw;
        Bytes bytes;
    };
    const Case cases[] = {
        {"SetRectangle appends the outline, as DrawRectangle",
         [&] { DrawRectangle(1, 2, 3, 4, c); SetRectangle(1, 2, 3, 4, c); },
         hex("05 01 00 02 00 03 00 04 00 0a 14 1e 00 05 01 00 02 00 03 00 04 00 0a 14 1e 00")},
        {"ClearRectangle: filled, clear colour", [] { ClearRectangle(0, 0, 159, 119); },
         hex("06 00 00 00 00 9f 00 77 00 00 00 00 01")},
        {"SetLineWidth: 0 gives 1, a negative width 10",
         [&] { SetLineWidth(0); DrawRectangle(0, 0, 1, 1, c); SetLineWidth(-1); DrawRectangle(0, 0, 1, 1, c); },
         hex("05 00 00 00 00 01 00 01 00 0a 14 1e 01 05 00 00 00 00 01 00 01 00 0a 14 1e 0a")},
        {"SetTextColor keeps R, G, B and stores T 0",
         [&] { SetTextColor(c); DrawText(0, 0, "a"); },
         cat({hex("07 02 00 02 00 9e 00 02 00 02 00 0a 14 1e 00 00 00 00 00"), text_bytes("a")})},
        {"DrawImage sends the low 8 bits of the index", [&] { DrawImage(259, 4, 5, c); },
         hex("08 04 00 05 00 0a 14 1e 28 03")},
        {"SetScreen", [&] { SetScreen(c); }, hex("09 0a 14 1e 28")},
        {"ClearScreen", [] { ClearScreen(); }, hex("09 00 00 00 01")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        OpenGraphics();
        k.draw();
        EXPECT_EQ(commands(), k.bytes);
    }
}

// Ten unanswered attempts, one failure line; the lost frame's drawing is
// dropped and the next frame begins with the begin command under index 2.
TEST_F(Graphics, ShowRecoversFromARemoteThatNeverAnswers)
{
    fw().cmd_ack = 0;
    OpenGraphics();
    DrawText(5, 5, "Guard Activated.");
    Show();
    EXPECT_EQ(sent.size(), 10u);
    const auto log = log_lines();
    ASSERT_EQ(log.size(), 10u * 102u + 1u);
    EXPECT_EQ(log.back(), "  Frame send error - not successful in 10 attempts");
    EXPECT_EQ(std::count(log.begin(), log.end(), log.back()), 1);
    EXPECT_EQ(written(), hex("43 4d 44 53 fc 0a 00 01 34 00 02")) << "a fresh frame with the begin command";
    EXPECT_TRUE(MBX_ROsd_Is_Cmd_Sent());

    ack_always();
    Show();
    ASSERT_EQ(sent.size(), 11u);
    EXPECT_EQ(sent.back(), hex("43 4d 44 53 3f 01 00 02 10 00 02 03 45 4e 44 53"));
}

TEST_F(Graphics, ShowBeforeOpenGraphicsDoesNothing)
{
    Show();
    EXPECT_TRUE(fw().calls.empty());
    EXPECT_EQ(CMD_Index, 0);
    EXPECT_EQ(Osd_Flag, 0u);
}

// The closing frame goes out at once, so the remote's screen is cleared when
// the application ends; a remote that does not answer is logged as for Show.
TEST_F(Graphics, CloseGraphicsSendsTheClosingFrame)
{
    ack_always();
    OpenGraphics();
    CloseGraphics();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], hex("43 4d 44 53 4f 01 00 01 15 00 02 09 00 00 00 01 04 45 4e 44 53"));
    EXPECT_EQ(log_lines().size(), 4u);

    SetUp();
    fw().cmd_ack = 0;
    OpenGraphics();
    CloseGraphics();
    EXPECT_EQ(sent.size(), 10u);
    EXPECT_EQ(log_lines().back(), "  Frame send error - not successful in 10 attempts");
    EXPECT_FALSE(MBX_ROsd_Is_Cmd_Sent()) << "the closing frame stays sealed: nothing more is drawn";
}

// Widths and line fits on the remote's screen: 8-pixel glyphs, the
// character interval between them, the boundaries of the text settings.
TEST_F(Graphics, TextWidthAndFitFollowTheRemotesRules)
{
    const struct {
        const char *text;
        int x;
        unsigned left, right, gap;
        int width, fit;
    } cases[] = {
        {"", 5, 2, 158, 2, 0, 0},
        {"A", 5, 2, 158, 2, 8, 1},
        {"Guard Activated.", 5, 2, 158, 2, 158, 15}, // the demo's full stop goes to the next line
        {"Guard Activated.", 0, 2, 158, 2, 158, 15},
        {"0123456789ABCDEF", 0, 0, 160, 2, 158, 16},  // the whole width: 16 fit
        {"abc", 0, 4, 150, 5, 34, 3},
        {"abcdefghijklmnop", 0, 4, 150, 5, 203, 11},
        {"abc", 200, 2, 158, 2, 28, 0},   // starts past the right boundary
        {"abc", 0, 2, 5, 2, 28, 1},       // a line's first glyph stays, however narrow
    };
    for (const auto &c : cases) {
        MBX_Osd_Set_Text_Boundary(c.left, MBX_REMOTE_WIDTH - c.right);
        MBX_Osd_Set_Text_Interval(c.gap, 2);
        EXPECT_EQ(GetTextWidth(c.text), c.width) << c.text;
        EXPECT_EQ(GetTextFit(c.x, c.text), c.fit) << c.text << " at " << c.x;
    }
    const std::string long_text(300, 'x');
    MBX_Osd_Set_Text_Boundary(2, 2);
    MBX_Osd_Set_Text_Interval(2, 2);
    EXPECT_EQ(GetTextWidth(long_text.c_str()), 255 * 10 - 2) << "cut at 255 characters as DrawText cuts";
}

} // namespace
