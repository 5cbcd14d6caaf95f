// The lifecycle of an application in the real image: Start once, Run until
// it returns false, End, then the shutdown (overlay close, exit service).
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

TEST(Lifecycle, OrderOfCallsOnATestApplication)
{
    TempDir card;
    auto sim = simtest::make_sim("lifecycle_app", card.path);
    std::vector<std::string> calls;
    sim->services().observe([&](const ServiceCall &c) {
        std::string s = c.info ? c.info->name : "?";
        if (s == "ZOPI_SetRCIcon") s += " " + hex32(c.w[0]).substr(8);
        calls.push_back(s);
    });
    RunResult r = sim->run();
    EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
    const std::vector<std::string> expected = {
        "ZOPI_SetRCIcon 51", // Start
        "ZOPI_SetRCIcon 61", "ZOPI_SetRCIcon 62", "ZOPI_SetRCIcon 63", // Run three times
        "ZOPI_SetRCIcon 71", // End
        "ZOPI_FreeVideoProc", "ZOPI_Exit", // shutdown: no log file was opened, so no file call
    };
    EXPECT_EQ(calls, expected);
    // A service the model does not cover is answered and reported once.
    EXPECT_EQ(sim->services().not_modelled().at("ZOPI_SetRCIcon"), 5u);
    ASSERT_EQ(sim->warnings().size(), 1u);
    EXPECT_NE(sim->warnings()[0].find("ZOPI_SetRCIcon is not modelled"), std::string::npos);
}

// C++ globals of the application are constructed before Start, in priority
// order, then declaration order; a constructor may already call the runtime.
TEST(Lifecycle, StaticConstructorsRunBeforeStart)
{
    TempDir card;
    auto sim = simtest::make_sim("constructors_app", card.path);
    std::vector<std::string> icons;
    sim->services().observe([&](const ServiceCall &c) {
        if (c.info && std::string(c.info->name) == "ZOPI_SetRCIcon") icons.push_back(hex32(c.w[0]).substr(8));
    });
    RunResult r = sim->run();
    EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_EQ(icons, (std::vector<std::string>{"11", "12", "13", "51"}));
}

} // namespace
