// Scenario files: scenarios that must fail each fail on their line, saying
// what was seen; malformed files are refused with the line at fault before
// anything runs. (The demo's own scenario, demo_app/demo.scenario, runs as
// the ctest demo_scenario.)
#include <filesystem>
#include <sstream>

#include "sim/front/scenario.h"
#include "sim/front/front_ends.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

struct Verdict {
    std::string load_error;
    int status = -1;
    std::string report;
    RunResult result;
};

Verdict run_scenario(const TempDir &dir, const std::string &text, std::vector<std::string> options = {},
                     const std::string &image = simtest::arm_image("appimage"))
{
    const auto file = dir / "case.scenario";
    simtest::write_file(file, text);
    options.insert(options.end(), {"--scenario", file.string(), "--scenario-out", (dir / "out").string()});
    Sim sim;
    FrontEnds front_ends(sim);
    simtest::configure(sim, dir / "card", options);
    Verdict v;
    v.load_error = sim.load(image);
    if (!v.load_error.empty()) return v;
    v.result = sim.run();
    std::ostringstream out;
    v.status = front_ends.report(out, v.result.status());
    v.report = out.str();
    return v;
}

const std::string kGolden = std::string(MBX_GOLDEN_DIR) + "/";

} // namespace

TEST(ScenarioTest, EachFailingStepIsReportedOnItsLineWithWhatWasSeen)
{
    // Line 1 starts the demo, line 2 holds, line 3 is the case.
    const std::string head = "at 0.5s press 0x04\nexpect at 1s motors >0 >0\n";
    struct Case {
        std::string step;
        std::vector<std::string> options;
        std::string seen;
    };
    const Case cases[] = {
        {"expect by 1s remote-text \"Guard Activated!\"", {}, "\"Guard Activated.\" at 0.5001"},
        {"expect by 0.4s remote-text \"Guard Activated.\"", {}, "no text drawn by then; later \"Guard Activated.\" at 0.5001"},
        // Each part of the state says when it last changed: the motors at the start of the drive, the light blinking.
        {"expect at 2s motors 100 >0", {}, "motors 99999999 99999999 (since 0.506"},
        {"expect at 2s motors 100 >0", {}, ", light off (since 1.906"},
        {"expect by 1s log \"Sent in\"", {}, "\"    Send took 1 \" at 0.506"},
        {"expect at 1s screen matches " + kGolden + "remote_text.png", {}, "pixels differ (the picture: "},
        {"expect never warning", {"--card-read-only"}, "card: \"A:\\Test\\Mobex.log\" refused"},
        {"expect by 1.5s exit 0", {}, "the run was still going at 1.500000000 s"},
        {"expect never light on", {}, "light on at 0.606"},
        {"expect by 0.4s motors >0 >0", {}, "never by then; now motors 0 0 (since 0.000000000 s), light off (since 0.000000000 s); later motors 99999999 99999999 at 0.506"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const Verdict v = run_scenario(dir, head + c.step + "\n", c.options);
        ASSERT_EQ(v.load_error, "") << c.step;
        EXPECT_EQ(v.status, 1) << c.step;
        EXPECT_NE(v.report.find("1 of 2 expectations failed"), std::string::npos) << v.report;
        EXPECT_NE(v.report.find("case.scenario:3: " + c.step + "\n"), std::string::npos) << v.report;
        EXPECT_NE(v.report.find(c.seen), std::string::npos) << "want \"" << c.seen << "\" in\n" << v.report;
    }
}

TEST(ScenarioTest, AMismatchedPictureIsKeptWithItsDiff)
{
    TempDir dir;
    const Verdict v = run_scenario(dir, "at 0.5s press 0x04\nexpect at 1s screen matches " + kGolden + "remote_text.png\n");
    EXPECT_EQ(v.status, 1) << v.report;
    const Picture seen = read_png((dir / "out" / "case.line2.png").string());
    const Picture diff = read_png((dir / "out" / "case.line2.diff.png").string());
    EXPECT_EQ(seen, read_png(kGolden + "remote_demo_text.png")) << "the screen as it was at 1 s";
    EXPECT_EQ(diff.width, seen.width);
}

TEST(ScenarioTest, TheCameraIsJudgedByTheFrameSentLast)
{
    // The example paints the overlay over the moving test pattern; its golden
    // picture is the frame sent at 0.9 s, the scenario's end.
    TempDir dir;
    const std::string golden = kGolden + "overlay_app_pattern.png";
    const Verdict v = run_scenario(dir, "expect at 0.8s camera matches " + golden + "\nexpect at 0.9s camera matches " + golden + "\n",
                                   {"--camera", "pattern"}, std::string(MBX_ARM_BUILD_DIR) + "/examples/overlay_app");
    ASSERT_EQ(v.load_error, "");
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(v.report.find("1 of 2 expectations failed"), std::string::npos) << v.report;
    EXPECT_NE(v.report.find("case.scenario:1: expect at 0.8s camera matches"), std::string::npos) << v.report;
    EXPECT_NE(v.report.find("pixels differ (the picture: "), std::string::npos) << v.report;
}

TEST(ScenarioTest, ARunThatFaultsOrEndsEarlyFailsItsLaterSteps)
{
    TempDir dir;
    // The demo exits at about 1 s with the stop key held from the start.
    const Verdict v = run_scenario(dir, "at 0s hold 0x100\nexpect at 5s light off\n");
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(v.report.find("case.scenario:2: expect at 5s light off\n"), std::string::npos) << v.report;
    EXPECT_NE(v.report.find("the run ended at"), std::string::npos) << v.report;
    EXPECT_NE(v.report.find("before then: the image called the exit service"), std::string::npos) << v.report;
}

// --max-time on the command line holds against a scenario's later steps;
// the verdict counts expectations and the run's own failure apart.
TEST(ScenarioTest, TheCommandLinesBudgetHoldsAgainstLaterSteps)
{
    struct Case {
        std::string text;
        std::vector<std::string> options;
        uint64_t end_ns;
        std::string report;
        std::string stopped; // the result line: the budget used up, or the scenario's end
    } cases[] = {
        {"at 30s press 0x04\n", {"--max-time", "2s"}, 2000000000, "the run did not end cleanly\n",
         "the virtual-time budget of 2 s is used up"},
        {"at 30s press 0x04\nexpect at 1s light off\n", {"--max-time", "2s"}, 2000000000,
         "the run did not end cleanly (the 1 expectations hold)\n", "the virtual-time budget of 2 s is used up"},
        {"at 1s press 0x04\nexpect at 30s light off\n", {"--max-time", "2s"}, 2000000000,
         "1 of 1 expectations failed, and the run did not end cleanly\n", "the virtual-time budget of 2 s is used up"},
        {"expect at 1s light off\n", {"--max-time", "2s"}, 1000000000, "all 1 expectations hold\n",
         "the scenario ended at its last step, 1 s"},
        {"expect at 1s light off\n", {"--max-time", "0"}, 1000000000, "all 1 expectations hold\n",
         "the scenario ended at its last step, 1 s"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        TempDir dir;
        const Verdict v = run_scenario(dir, k.text, k.options);
        ASSERT_EQ(v.load_error, "");
        EXPECT_GE(v.result.time_ns, k.end_ns) << v.result.message;
        EXPECT_LT(v.result.time_ns, k.end_ns + 10000000) << v.result.message;
        EXPECT_EQ(v.result.message.rfind("stopped: " + k.stopped + ", ", 0), 0u) << v.result.message;
        const size_t name = v.report.find("case.scenario: ");
        ASSERT_NE(name, std::string::npos) << v.report;
        const size_t from = name + std::string("case.scenario: ").size();
        EXPECT_EQ(v.report.substr(from, v.report.find('\n') + 1 - from), k.report) << v.report;
    }
}

TEST(ScenarioTest, MalformedFilesAreRefusedWithTheirLine)
{
    TempDir dir;
    const struct {
        std::string text, error;
    } cases[] = {
        {"at 0.5s press 0x04\nexpct by 1s light on\n", "line 2: a step starts with \"at\" or \"expect\"; got \"expct\""},
        {"at 5x press 0x04\n", "line 1: bad time \"5x\""},
        {"# a comment\n\nat 1s press 0\n", "line 3: bad key mask \"0\""},
        {"at 1s push 0x04\n", "line 1: at TIME wants press, hold, release or drop-ack; got \"push\""},
        {"expect soon light on\n", "line 1: expect wants at TIME, by TIME or never; got \"soon\""},
        {"expect at 1s motors 5\n", "line 1: motors wants two speeds"},
        {"expect at 1s motors 5 fast\n", "line 1: bad motor speed \"fast\""},
        {"expect at 1s light dim\n", "line 1: light wants on or off; got \"dim\""},
        {"expect by 1s remote-text Guard\n", "line 1: remote-text wants a \"quoted text\"; got \"Guard\""},
        {"expect by 1s log \"open # not a comment\n", "line 1: a quoted text is not closed"},
        {"expect at 1s exit 0 now\n", "line 1: unexpected \"now\" after the step"},
        {"expect at 1s screen matches nowhere.png\n", "line 1: no picture "},
        {"expect never screen matches " + kGolden + "remote_text.png\n", "line 1: expect never takes"},
        {"expect by 1s smell \"smoke\"\n", "line 1: expect what?"},
        {"at 1s drop-ack 0\n", "line 1: bad count \"0\""},
        {"# nothing but comments\n", "no steps"},
        {"at 1e10s press 0x04\n", "line 1: time \"1e10s\" is past the longest run there is (a year)"},
        {"at 2e10s press 0x04\n", "line 1: bad time \"2e10s\""},
    };
    for (const auto &c : cases) {
        Scenario s;
        const std::string err = parse_scenario(c.text, dir.path.string(), s);
        EXPECT_NE(err.find(c.error), std::string::npos) << "want \"" << c.error << "\", got \"" << err << "\"";
    }
    // robosim refuses such a file before the run, naming the file and line.
    const Verdict v = run_scenario(dir, "at 0.5s press 0x04\nexpect by 1s light flashing\n");
    EXPECT_NE(v.load_error.find("case.scenario line 2: light wants on or off"), std::string::npos) << v.load_error;
    EXPECT_EQ(v.status, -1);
}

TEST(ScenarioTest, QuotedTextsKeepHashesAndEscapedQuotes)
{
    Scenario s;
    ASSERT_EQ(parse_scenario("expect by 1s log \"a \\\"b\\\" #1\"  # the comment\n", "", s), "");
    ASSERT_EQ(s.steps.size(), 1u);
    EXPECT_EQ(s.steps[0].text, "a \"b\" #1");
    EXPECT_EQ(s.steps[0].source, "expect by 1s log \"a \\\"b\\\" #1\"");
}
