// Sending a sealed frame with scripted acknowledgements: log lines, sends,
// polls and waits.
#include "rosd_fixture.h"

#include <algorithm>

namespace {

using RosdTransport = RosdTest;

// Builds the two log lines that open an attempt. The attempt number counts the attempts already
// made, so the first is 0, while polls within an attempt count from 1.
std::vector<std::string> attempt(unsigned made, unsigned index)
{
    return {"    Write Attempt " + std::to_string(made), "      Waiting for Index " + std::to_string(index)};
}

// Both ends are inclusive: wrong(1, 2, 1) gives the lines for calls 1 and 2, each reading index 1.
std::vector<std::string> wrong(unsigned first, unsigned last, unsigned read)
{
    std::vector<std::string> v;
    for (unsigned i = first; i <= last; i++) {
        v.push_back("      Call " + std::to_string(i) + ": Wrong Index " + std::to_string(read));
    }
    return v;
}

// Flattens the pieces into one list in the order given, so a table row reads like the log it
// expects.
std::vector<std::string> lines(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The radio calls in order, without the log's file calls.
std::vector<std::string> radio_calls()
{
    // The name filter also leaves out ZOPI_GetCmdAck and ZOPI_Sleep, so polls and waits are
    // counted separately.
    std::vector<std::string> v;
    for (const std::string &n : fake::fw().names()) {
        if (n.find("RfVideo") != std::string::npos) v.push_back(n);
    }
    return v;
}

TEST_F(RosdTransport, LoggedSendAgainstScriptedAcknowledgements)
{
    struct Case {
        const char *name;
        unsigned time;
        std::vector<unsigned> acks; // per poll; the last repeats
        bool delivered;
        std::vector<std::string> log;
        size_t sends, polls;
    };
    // An attempt polls up to 100 times before the frame is sent again. With 100 zeros and then a
    // 1, the match is poll 101, logged as call 1 of attempt 1, after two sends. With no match, ten
    // attempts make 10 * 100 = 1000 polls.
    const std::vector<Case> cases = {
        {"first poll", 10, {1}, true,
         lines({attempt(0, 1), {"      Call 1: Right Index 1", "    Send took 1 "}}), 1, 1},
        {"second poll, after a 0", 10, {0, 1}, true,
         lines({attempt(0, 1), wrong(1, 1, 0), {"      Call 2: Right Index 1", "    Send took 1 "}}), 1, 2},
        {"the upper bits of the ack are ignored", 10, {0x3301}, true,
         lines({attempt(0, 1), {"      Call 1: Right Index 1", "    Send took 1 "}}), 1, 1},
        {"first poll of the second attempt",
         10,
         [] { std::vector<unsigned> a(100, 0); a.push_back(1); return a; }(),
         true,
         lines({attempt(0, 1), wrong(1, 100, 0), attempt(1, 1), {"      Call 1: Right Index 1", "    Send took 2 "}}),
         2, 101},
        {"never",
         10,
         {0},
         false,
         [] {
             std::vector<std::string> v;
             for (unsigned k = 0; k < 10; k++) v = lines({v, attempt(k, 1), wrong(1, 100, 0)});
             return v;
         }(),
         10, 1000},
        {"no attempts", 0, {1}, false, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh fake and runtime, since the call counts, the log, the frame
        // index and the sent frames would otherwise carry over from the case before.
        SetUp();
        MBX_ROsd_Open();
        MBX_ROsd_Show();
        const Bytes frame = written();
        ack_script(c.acks);

        // With 0 attempts the call reports failure and writes no log line, yet it still opens and
        // closes the radio.
        EXPECT_EQ(MBX_ROsd_Send_Cmd_Times(c.time), c.delivered);

        EXPECT_EQ(log_lines(), c.log);
        EXPECT_EQ(sent, std::vector<Bytes>(c.sends, frame)) << "every attempt sends the same frame";
        EXPECT_EQ(fw().count("ZOPI_GetCmdAck"), c.polls);
        const auto sleeps = fw().named("ZOPI_Sleep");
        EXPECT_EQ(sleeps.size(), c.polls) << "one wait after every poll";
        for (const fake::Call &s : sleeps) EXPECT_EQ(s.w[0], 1u) << "MBX_Sleep(10) is one sleep unit";
        std::vector<std::string> radio = {"ZOPI_OpenRfVideo"};
        radio.insert(radio.end(), c.sends, "ZOPI_SendRfVideo");
        radio.push_back("ZOPI_CloseRfVideo");
        EXPECT_EQ(radio_calls(), radio);

        if (c.delivered) {
            // Delivery leaves the buffer as a restart does: a 10-byte header without the begin
            // command, ready for more drawing.
            EXPECT_EQ(write_offset(), 10u);
            EXPECT_EQ(CMD_Length, 0);
            EXPECT_EQ(Osd_Flag & OSD_FLAG_CMD_PENDING, 0u);
            EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), text_bytes("CMDS", false));
        } else {
            EXPECT_EQ(written(), frame) << "still sealed, unchanged";
            EXPECT_EQ(CMD_Length, frame.size());
            EXPECT_NE(Osd_Flag & OSD_FLAG_CMD_PENDING, 0u);
        }
    }
}

// An acknowledgement of the previous frame is no acknowledgement of this one.
TEST_F(RosdTransport, StaleIndexIsAWrongIndex)
{
    // The first frame is answered with its own index, so it is delivered on its first poll. The
    // script then takes over and answers 1 twice while the second frame waits for 2.
    ack_always();
    MBX_ROsd_Open();
    MBX_ROsd_Show();
    ASSERT_TRUE(MBX_ROsd_Send_Cmd_Times(1));
    // No open is needed here, because the delivery has already restarted the buffer; this seals
    // frame 2.
    MBX_ROsd_Show();
    ack_script({1, 1, 2});
    EXPECT_TRUE(MBX_ROsd_Send_Cmd_Times(1));
    const auto log = log_lines();
    // The first delivery logged four lines: two for the attempt, the right index and the send
    // count. They are skipped here.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 4, log.end()),
              lines({attempt(0, 2), wrong(1, 2, 1), {"      Call 3: Right Index 2", "    Send took 1 "}}));
}

TEST_F(RosdTransport, UnloggedSendPollsOncePerAttemptWithoutWaiting)
{
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered);
        SetUp();
        MBX_ROsd_Open();
        MBX_ROsd_Show();
        // The 0 uses up the first attempt's only poll, so the 1 is read after the second send.
        // Without an answer all three attempts are spent.
        ack_script(answered ? std::vector<unsigned>{0, 1} : std::vector<unsigned>{0});
        EXPECT_EQ(MBX_ROsd_Send_Cmd_Times_Wait(3), answered);
        EXPECT_EQ(sent.size(), answered ? 2u : 3u);
        EXPECT_EQ(fw().count("ZOPI_GetCmdAck"), answered ? 2u : 3u);
        EXPECT_EQ(fw().count("ZOPI_Sleep"), 0u);
        EXPECT_FALSE(fw().has_file("A:\\Test\\Mobex.log"));
        // An undelivered frame stays sealed at 16 bytes: a 10-byte header, the begin and end
        // commands of one byte each, and the 4-byte trailer.
        EXPECT_EQ(CMD_Length, answered ? 0u : 16u);
        EXPECT_EQ(radio_calls().front(), "ZOPI_OpenRfVideo");
        EXPECT_EQ(radio_calls().back(), "ZOPI_CloseRfVideo");
    }
}

TEST_F(RosdTransport, SingleSendOnlyForAWaitingFrameAndPollsAfterClosing)
{
    MBX_ROsd_Open();
    MBX_ROsd_Send_Cmd(); // open, not sealed: bit 6 clear
    EXPECT_TRUE(fw().calls.empty());
    EXPECT_TRUE(MBX_ROsd_Is_Cmd_Sent());

    MBX_ROsd_Show();
    EXPECT_FALSE(MBX_ROsd_Is_Cmd_Sent());
    fw().cmd_ack = 0;
    MBX_ROsd_Send_Cmd();
    EXPECT_EQ(fw().names(), (std::vector<std::string>{"ZOPI_OpenRfVideo", "ZOPI_SendRfVideo", "ZOPI_CloseRfVideo",
                                                      "ZOPI_GetCmdAck"}));
    EXPECT_FALSE(MBX_ROsd_Is_Cmd_Sent());
    EXPECT_EQ(CMD_Length, 16u);

    // The frame has index 1, so this answer matches. The second call sends the waiting frame
    // again, which is why two sends are recorded.
    fw().cmd_ack = 1;
    MBX_ROsd_Send_Cmd();
    EXPECT_TRUE(MBX_ROsd_Is_Cmd_Sent());
    EXPECT_EQ(write_offset(), 10u);
    EXPECT_EQ(sent.size(), 2u);
}

} // namespace
