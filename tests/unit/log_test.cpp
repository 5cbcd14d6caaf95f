// The log file on the fake SD card: lazy fresh open, CR LF lines flushed one
// by one, and a failed open retried at the next line.
#include "runtime_fixture.h"

#include <string>
#include <vector>

namespace {

using LogFile = RuntimeTest;

const std::string kLog = "A:\\Test\\Mobex.log";

TEST_F(LogFile, FirstLineOpensAFreshFileAndAppendsTheLine)
{
    fw().card[kLog].bytes = "last run\r\n";
    MBX_Log("x=%d", 5);
    EXPECT_EQ(fw().file(kLog), "x=5\r\n");
    EXPECT_EQ(fw().names(),
              (std::vector<std::string>{"ZOPI_FS_Open", "ZOPI_FS_FileDelete", "ZOPI_FS_FileCreate",
                                        "ZOPI_FS_FileOpen", "ZOPI_FS_FileWrite", "ZOPI_FS_FileWrite",
                                        "ZOPI_FS_FileFlush"}));
    EXPECT_EQ(fake::narrow(reinterpret_cast<unsigned short *>(fw().calls[1].w[0])), kLog);
    EXPECT_GE(Log_Handle, 0);
    // The text is written from the log buffer, then the line end on its own.
    EXPECT_EQ(fw().calls[4].w[1], reinterpret_cast<uintptr_t>(Log_Buffer));
    EXPECT_EQ(fw().calls[4].w[2], 3u);
    EXPECT_EQ(fw().calls[5].w[2], 2u);
}

TEST_F(LogFile, LinesFromBothLayersAppendInOrderEachFlushed)
{
    Log((String) "first %s", "line");
    fw().calls.clear();
    MBX_Log("  second %u", 2u);
    Log("%s", ""); // an empty line
    EXPECT_EQ(fw().file(kLog), "first line\r\n  second 2\r\n\r\n");
    EXPECT_EQ(fw().card[kLog].flushes, 3);
    // Opened once: later lines only write and flush.
    EXPECT_EQ(fw().names(),
              (std::vector<std::string>{"ZOPI_FS_FileWrite", "ZOPI_FS_FileWrite", "ZOPI_FS_FileFlush",
                                        "ZOPI_FS_FileWrite", "ZOPI_FS_FileWrite", "ZOPI_FS_FileFlush"}));
}

TEST_F(LogFile, ARunThatNeverLogsLeavesTheCardAlone)
{
    fw().card[kLog].bytes = "last run\r\n";
    test_app::run = [] { return 0; };
    MBX_Host_Main();
    EXPECT_EQ(fw().file(kLog), "last run\r\n");
    for (const std::string &n : fw().names()) EXPECT_EQ(n.find("ZOPI_FS"), std::string::npos) << n;
}

// The firmware's open may fail with any negative value, not only -1.
TEST_F(LogFile, AFailedOpenDropsTheLineAndTheNextLineTriesAgain)
{
    int opens = 0;
    fw().on("ZOPI_FS_FileOpen", [&](const fake::Call &) { return ++opens == 1 ? -2 : 9; });
    MBX_Log("lost");
    EXPECT_EQ(Log_Handle, -1);
    EXPECT_EQ(fw().count("ZOPI_FS_FileWrite"), 0u);
    EXPECT_EQ(fw().count("ZOPI_FS_FileFlush"), 0u);

    fw().calls.clear();
    MBX_Log("kept");
    EXPECT_EQ(fw().names(),
              (std::vector<std::string>{"ZOPI_FS_Open", "ZOPI_FS_FileDelete", "ZOPI_FS_FileCreate",
                                        "ZOPI_FS_FileOpen", "ZOPI_FS_FileWrite", "ZOPI_FS_FileWrite",
                                        "ZOPI_FS_FileFlush"}));
    EXPECT_EQ(Log_Handle, 9);
    EXPECT_EQ(fw().calls[4].w[0], 9u);
}

TEST_F(LogFile, ShutdownAfterAFailedOpenClosesNothing)
{
    fw().on("ZOPI_FS_FileOpen", [](const fake::Call &) { return -3; });
    Log((String) "no card");
    fw().calls.clear();
    MBX_Log_Close();
    EXPECT_TRUE(fw().calls.empty());
}

TEST_F(LogFile, AnyNegativeHandleCountsAsClosed)
{
    Log_Handle = -7;
    MBX_Log("a");
    EXPECT_EQ(fw().count("ZOPI_FS_FileOpen"), 1u);
    EXPECT_EQ(fw().file(kLog), "a\r\n");
}

TEST_F(LogFile, ALineAfterTheCloseStartsTheFileAgain)
{
    MBX_Log("one");
    MBX_Log_Close();
    MBX_Log("two");
    EXPECT_EQ(fw().file(kLog), "two\r\n");
}

// A line longer than the buffer is cut to 255 characters; the buffer's
// neighbours are not touched (ASan watches the global's bounds).
TEST_F(LogFile, ALongLineIsCutToTheBuffer)
{
    std::string text(400, 'z');
    MBX_Log("%s", text.c_str());
    EXPECT_EQ(fw().file(kLog), std::string(MBX_LOG_BUFFER_SIZE - 1, 'z') + "\r\n");
    MBX_Log("%300d", 1);
    EXPECT_EQ(fw().file(kLog).size(), 2 * (MBX_LOG_BUFFER_SIZE + 1));
}

} // namespace
