// Whole runs of images: the delivered image to a clean exit, the command
// line's exit statuses, the trace and the summary.
#include <sys/wait.h>

#include "sim/clock.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

int robosim_status(const std::string &args)
{
    std::string cmd = std::string(ROBOSIM_EXE) + " " + args + " >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(Run, DeliveredImageExitsCleanly)
{
    TempDir card;
    // The demo runs until its stop key.
    auto sim = simtest::make_sim("appimage", card.path, {"--keys", "0:0x100:hold"});
    RunResult r = sim->run();
    EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_EQ(r.status(), 0);
    EXPECT_NE(r.message.find("ZOPI_Exit"), std::string::npos) << r.message;
    EXPECT_GT(r.instructions, 0u);
}

TEST(Run, ProbeImageWritesItsFile)
{
    TempDir card;
    auto sim = simtest::make_sim("probe_app", card.path);
    EXPECT_EQ(sim->run().outcome, Outcome::Exited);
    EXPECT_EQ(simtest::read_file(card / "probe.txt"), "probe\r\n");
}

TEST(Run, CommandLineStatuses)
{
    TempDir dir;
    std::string card = " --card " + (dir / "card").string() + " --keys 0:0x100:hold";
    EXPECT_EQ(robosim_status(simtest::arm_image("appimage") + card), 0);
    EXPECT_EQ(robosim_status("--help"), 0);
    EXPECT_EQ(robosim_status(""), 2);
    EXPECT_EQ(robosim_status(simtest::arm_image("appimage") + " --no-such-option"), 2);
    EXPECT_EQ(robosim_status(simtest::arm_image("appimage") + " --fps many"), 2);
    EXPECT_EQ(robosim_status(std::string(ROBOSIM_EXE) + card), 3); // an x86 executable
    EXPECT_EQ(robosim_status((dir / "missing.elf").string() + card), 3);
}

} // namespace
