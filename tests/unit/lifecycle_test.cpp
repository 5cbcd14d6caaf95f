// The main loop and the shutdown, as the firmware sees them.
#include "runtime_fixture.h"

#include <string>
#include <vector>

namespace {

using Lifecycle = RuntimeTest;

TEST_F(Lifecycle, StartOnceRunUntilFalseEndOnceThenShutdown)
{
    std::vector<std::string> order;
    int passes = 0;
    test_app::start = [&] { order.push_back("Start"); };
    test_app::run = [&] {
        order.push_back("Run");
        // Passes 1 and 2 return 7 and pass 3 returns 0, so "Run" is recorded three times: the pass
        // that ends the loop counts too.
        return ++passes < 3 ? 7 : 0; // any non-zero value asks for more
    };
    test_app::end = [&] { order.push_back("End"); };

    EXPECT_EQ(MBX_Host_Main(), 0);

    EXPECT_EQ(order, (std::vector<std::string>{"Start", "Run", "Run", "Run", "End"}));
    // No log was written: the shutdown makes no file call, only these two.
    EXPECT_EQ(fw().names(), (std::vector<std::string>{"ZOPI_FreeVideoProc", "ZOPI_Exit"}));
}

TEST_F(Lifecycle, RunFalseAtOnceStillCallsEachRoutineOnce)
{
    int starts = 0, runs = 0, ends = 0;
    test_app::start = [&] { starts++; };
    test_app::run = [&] { runs++; return 0; };
    // Checked inside the end routine, because only there can it show that the exit call comes
    // after the routine and not before it.
    test_app::end = [&] { ends++; EXPECT_FALSE(fw().exited); };
    MBX_Host_Main();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(fw().exited);
}

TEST_F(Lifecycle, ShutdownClosesTheOpenLogThenTheOverlayThenExits)
{
    Log_Handle = 5;
    Osd_Flag = OSD_FLAG_SHOWN | OSD_FLAG_CMD_PENDING | OSD_FLAG_CANVAS_SELECT;
    MBX_UnprepareApp();
    EXPECT_EQ(fw().names(),
              (std::vector<std::string>{"ZOPI_FS_FileClose", "ZOPI_FreeVideoProc", "ZOPI_Exit"}));
    // The handle is the first argument word of the close call, so 5 shows that the open log is the
    // file being closed.
    EXPECT_EQ(fw().calls[0].w[0], 5u);
    EXPECT_EQ(Log_Handle, -1);
    EXPECT_EQ(Osd_Flag, 0u);
}

TEST_F(Lifecycle, OverlayCloseClearsTheWholeFlagWordEvenIfNeverOpened)
{
    // With all 32 bits set, a close that cleared only some flags would leave others behind and
    // fail here.
    Osd_Flag = 0xFFFFFFFFu;
    MBX_Osd_Close();
    EXPECT_EQ(Osd_Flag, 0u);
    EXPECT_EQ(fw().count("ZOPI_FreeVideoProc"), 1u);
}

TEST_F(Lifecycle, PrepareForgetsAnyLogHandle)
{
    Log_Handle = 9;
    MBX_PrepareApp();
    EXPECT_EQ(Log_Handle, -1);
    // With the handle at -1 the close makes no firmware call; had 9 survived, a file close would
    // be recorded.
    MBX_Log_Close();
    EXPECT_TRUE(fw().calls.empty());
}

} // namespace
