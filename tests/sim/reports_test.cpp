// What robosim tells its user: warnings that cannot flood standard error,
// outputs that could not be written, runs ended by a signal, and the
// command line's checks before a run.
#include <unistd.h>

#include <set>
#include <sstream>

#include "sim/core/picture.h"
#include "sim/devices/video.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::Ran;
using simtest::run_robosim;
using simtest::TempDir;

namespace {

// Standard error of the simulator while it lives in a test.
struct CerrCapture {
    std::ostringstream text;
    std::streambuf *old = std::cerr.rdbuf(text.rdbuf());
    ~CerrCapture() { std::cerr.rdbuf(old); }
};

// A simulator that prints its warnings and misuse (make_sim's is quiet).
std::unique_ptr<Sim> loud_sim(const std::string &image, const TempDir &dir)
{
    return simtest::make_sim(image, dir / "card", {}, {.quiet = false});
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

size_t count_of(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

TEST(Reports, WarningsOfOneKindArePrintedAFewTimesThenCounted)
{
    TempDir dir;
    CerrCapture cerr;
    auto loud = loud_sim("probe_app", dir);
    Sim &sim = *loud;
    // A path with a terminal escape in it, refused 40 times.
    const std::u16string path = u"B:\\\x1b[2Jx.txt";
    uint32_t at = sim.machine().allocate(64, "test path");
    sim.memory().write(at, path.c_str(), 2 * (path.size() + 1));
    for (int i = 0; i < 40; i++) EXPECT_EQ(int32_t(sim.call("ZOPI_FS_FileDelete", {at}).r0), -1);

    const std::string err = cerr.text.str();
    EXPECT_EQ(count_of(err, "refused: unknown drive B:"), size_t(Sim::kPrintedPerKind)) << err;
    EXPECT_EQ(count_of(err, "are only counted"), 1u) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos); // escaped, not sent to the terminal
    EXPECT_NE(err.find("B:\\\\x1b[2Jx.txt"), std::string::npos) << err;
    EXPECT_EQ(sim.warning_count(), 40u);
    std::ostringstream summary;
    sim.print_summary(summary);
    EXPECT_NE(summary.str().find("40 (not printed: card 37)"), std::string::npos) << summary.str();
}

TEST(Reports, UnknownFunctionNumbersCannotGrowTheSummary)
{
    TempDir dir;
    CerrCapture cerr;
    auto sim = loud_sim("misuse_app", dir);
    sim->memory().write32(*sim->symbol("Misuse_Select"), 9);
    EXPECT_EQ(sim->run().outcome, Outcome::Exited);
    EXPECT_EQ(count_of(cerr.text.str(), "is no known service"), size_t(Sim::kPrintedPerKind)) << cerr.text.str();
    auto nm = sim->services().not_modelled();
    EXPECT_LE(nm.size(), 17u);
    EXPECT_EQ(nm["other unknown function numbers"], 500u - 16u);
    std::ostringstream summary;
    sim->print_summary(summary);
    EXPECT_LT(summary.str().size(), 2000u) << summary.str();
}

TEST(Reports, OutputsThatCannotBeWrittenEndWithStatus4)
{
    TempDir dir;
    const std::vector<std::string> run = {simtest::arm_image("appimage"), "--card", (dir / "card").string(), "--keys",
                                          "0:0x100:hold"};
    const std::string world = (dir / "world.json").string();
    simtest::write_file(world, R"({"floor": {"size": [2, 2]}})");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--trace", "/dev/full"}, "/dev/full could not be written in full: No space left on device"},
        {{"--timeline", "/dev/full"}, "/dev/full could not be written in full: No space left on device"},
        {{"--vcd", "/dev/full"}, "robosim: error: --vcd: could not write /dev/full"},
        {{"--plot", "/dev/full"}, "robosim: error: --plot: cannot draw /dev/full"},
        {{"--record", "/dev/full"}, "robosim: error: --record: could not write the recording /dev/full"},
        {{"--world", world, "--world-png", "/dev/full"}, "robosim: error: --world-png: cannot write the map"},
    };
    for (const auto &k : cases) {
        Ran c = run_robosim(with(run, k.args));
        EXPECT_EQ(c.status, 4) << k.args[0] << "\n" << c.err;
        EXPECT_NE(c.err.find(k.message), std::string::npos) << k.args[0] << "\n" << c.err;
        EXPECT_NE(c.err.find("the image called the exit service"), std::string::npos) << c.err; // the run itself ended well
    }
}

TEST(Reports, OutputPathsAreCheckedBeforeTheRun)
{
    TempDir dir;
    const std::vector<std::string> run = {simtest::arm_image("appimage"), "--card", (dir / "card").string(), "--keys",
                                          "0:0x100:hold"};
    const std::string missing = (dir / "no" / "such").string();
    const std::string world = (dir / "world.json").string();
    simtest::write_file(world, R"({"floor": {"size": [2, 2]}})");
    // /proc/self lets no file be made, even by root (whom permission bits do not stop).
    for (const std::string &folder : {missing, std::string("/proc/self")}) {
        for (const char *option : {"--trace", "--timeline", "--audio-out", "--vcd", "--plot", "--record", "--world-png"}) {
            Ran c = run_robosim(with(with(run, {"--world", world}), {option, folder + "/out"}));
            EXPECT_EQ(c.status, 2) << option << " " << folder << "\n" << c.err;
            EXPECT_EQ(c.err.find("virtual time"), std::string::npos) << option << ": no run\n" << c.err;
        }
    }
    Ran c = run_robosim(with(run, {"--audio-out", missing + "/out.wav"}));
    EXPECT_NE(c.err.find("the folder " + missing + " does not exist"), std::string::npos) << c.err;
}

TEST(Reports, CommandLineMessages)
{
    TempDir dir;
    const std::vector<std::string> run = {simtest::arm_image("appimage"), "--card", (dir / "card").string()};
    write_png((dir / "big.png").string(), Picture(20, 10), 1);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--keys", "0.5:0x04:300"}, "the length \"300\" needs a unit, such as 300ms or 300s"},
        {{"--scenario", "/dev/zero"}, "robosim: scenario: the scenario /dev/zero is larger than 1 MiB"},
        {{"--key-file", "/dev/zero"}, "robosim: keys: the key file /dev/zero is larger than 1 MiB"},
        {{"--world", "/dev/zero"}, "robosim: world: the world file /dev/zero is larger than 1 MiB"},
        {{"--camera-exact", "--camera", (dir / "big.png").string()},
         "robosim: camera: " + (dir / "big.png").string() + " is 20 x 10"},
    };
    for (const Case &k : cases) {
        Ran c = run_robosim(with(run, k.args));
        EXPECT_EQ(c.status, 2) << k.args[0];
        EXPECT_NE(c.err.find(k.message), std::string::npos) << k.args[0] << "\n" << c.err;
        EXPECT_EQ(c.err.find("camera: camera:"), std::string::npos) << c.err;
    }
    const std::string help = run_robosim({"--help"}).out;
    EXPECT_NE(help.find("  0x100   16           stop"), std::string::npos) << help;
    EXPECT_EQ(help.find("(0x01 = status bit 8)"), std::string::npos);
    EXPECT_NE(help.find("the folder Test"), std::string::npos);
    // A group added to from several places is still one heading, and an
    // option that names no group of its own does not fall under the one before.
    std::istringstream lines(help);
    std::set<std::string> headings;
    std::string line, heading;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != ' ' && line.back() == ':') {
            EXPECT_TRUE(headings.insert(line).second) << "twice: " << line << "\n" << help;
            heading = line;
        }
        if (line.rfind("  --speed ", 0) == 0) {
            EXPECT_EQ(heading, "Pacing:");
        }
        if (line.rfind("  --resume ", 0) == 0) {
            EXPECT_EQ(heading, "Time travel:");
        }
    }
}

TEST(Reports, FramesOutAloneWritesEveryFrame)
{
    TempDir dir;
    auto sim = simtest::make_sim("appimage", dir / "card",
                                 {"--frames-out", (dir / "frames").string(), "--max-time", "200ms"});
    sim->run();
    size_t pngs = size_t(std::distance(std::filesystem::directory_iterator(dir / "frames"), {}));
    EXPECT_EQ(pngs, sim->device<Video>().frames());
}

// A signal (Ctrl-C, `timeout`) ends the run as a budget does: the result
// line, the summary, and the trace written to its end; a run waiting on
// its pacing (the slowest speed there is) included.
TEST(Reports, ASignalEndsTheRunWithItsSummaryAndTrace)
{
    const std::vector<std::string> runs[] = {{"--max-time", "0"}, {"--speed", "0.001", "--max-time", "5s"}};
    for (const auto &options : runs) {
        SCOPED_TRACE(options[0]);
        TempDir dir;
        std::string trace = (dir / "trace.jsonl").string();
        std::vector<std::string> args = {simtest::arm_image("appimage"), "--card", (dir / "card").string(), "--trace", trace};
        args.insert(args.end(), options.begin(), options.end());
        simtest::Robosim robosim(args);
        // Wait until the run is under way (the trace file exists), then stop it.
        for (int i = 0; i < 500 && !std::filesystem::exists(trace); i++) usleep(10000);
        usleep(100000);
        robosim.signal(SIGTERM);
        const Ran ran = robosim.wait_at_most(10);
        EXPECT_EQ(ran.status, 128 + SIGTERM);
        const std::string &e = ran.err;
        EXPECT_NE(e.find("stopped by signal 15"), std::string::npos) << e;
        EXPECT_NE(e.find("virtual time"), std::string::npos) << e;
        std::string t = simtest::read_file(trace);
        ASSERT_FALSE(t.empty());
        std::string last = t.substr(t.rfind('\n', t.size() - 2) + 1);
        EXPECT_NE(last.find("\"kind\":\"end\",\"outcome\":\"stopped by a signal\",\"status\":143"), std::string::npos)
            << last;
    }
}

// A run held before its first instruction for a debugger that never comes
// ends on a signal as well.
TEST(Reports, ASignalEndsARunWaitingForItsDebugger)
{
    TempDir dir;
    simtest::Robosim robosim({simtest::arm_image("appimage"), "--card", (dir / "card").string(), "--max-time", "0",
                              "--gdb", "0"});
    const std::string first = robosim.line();
    ASSERT_EQ(first.rfind("gdb: listening on 127.0.0.1:", 0), 0u) << first;
    robosim.signal(SIGINT);
    const Ran ran = robosim.wait();
    EXPECT_EQ(ran.status, 128 + SIGINT) << ran.err;
    EXPECT_NE(ran.err.find("stopped by signal 2"), std::string::npos) << ran.err;
}

} // namespace

// Mistakes that fail silently on the robot, each reported once in the
// misuse channel with its time and the application's call that made it
// (the line in misuse_app.cpp), then the runtime's frame it arose in.
TEST(Reports, MisuseIsReportedWithItsCaller)
{
    struct Case {
        unsigned select;
        std::vector<std::string> kinds;
        std::string text;  // in the first report of the first kind
        std::string call;  // the application's source line it names
        std::string inner; // the runtime's routine after it, if any
        uint64_t count = 1;
    } cases[] = {
        {0, {}, "", "", ""},
        {1, {"file open failed"}, "\"A:\\missing.txt\" did not open: there is no such file", "OpenFile(\"A:", ""},
        {2, {"remote commands dropped"}, "drawing commands found no room", "SetRectangle(i % 160", "SetRectangle"},
        {3, {"remote drawing never shown"}, "no Show (or CloseGraphics) after them", "\"never shown\"", "DrawText"},
        {4, {"rectangle of line width 0"}, "(only SetLineWidth sets it; OpenGraphics does not)",
         "DrawRectangle(0, 0, 10, 10, kRed);", "DrawRectangle"},
        {5, {"image index not received"}, "draws image 3 before any packed-bitmap file reached the remote",
         "DrawImage(3", "DrawImage"},
        {6, {"file open failed", "playback refused"}, "\"A:\\missing.wav\" did not open", "StartAudioPlayback(",
         "MBX_WAV_Play"},
        {7, {"overlay never shown", "overlay text without a font"}, "painted after its last MBX_Osd_Show",
         "MBX_Osd_Draw_Text(0, 0", ""},
        {8, {"per-frame routine too slow"}, "more than half of a frame's time (3,200,000 at 192,000,000 Hz",
         "Misuse_Sink = i", "", 3},
        {10, {"playback refused"}, "the runtime refused to play the WAV of 8 bytes at 0x",
         "StartAudioPlaybackFromMemory(not_wav", ""},
        {11, {"camera routine not code"}, "SetCameraRoutine was handed 0x", "SetCameraRoutine(reinterpret_cast", ""},
        {12, {"camera routine displaced"}, "Graphics_Frame was attached while a camera routine (Misuse_Camera",
         "MBX_Graphics_Open();", ""},
        {13, {"overlay text without a font"}, "GetOsdTextWidth was asked before a font was set",
         "GetOsdTextWidth(\"no font\")", ""},
        {20, {"remote drawing never shown"}, "CloseGraphics sent them with its closing frame", "\"closed unseen\"",
         "DrawText"},
        {21, {"DrawText in the per-frame routine", "Log in the per-frame routine", "Show in the per-frame routine"},
         "DrawText was called from the per-frame routine", "DrawText(0, 0, \"from the routine\")", "", 3},
        {22, {"format conversion not supported"}, "\"speed %f, then %d\" has %f, which the formatter does not support",
         "Log(\"speed %f", "Log_Line", 2},
        {23, {"text cut", "text off the screen"}, "a DrawText text of 255 characters or more was cut to its first 255",
         "DrawText(0, 0, \"%s\", longer)", "DrawText", 2},
        {24, {"light without OpenIR", "motors without OpenMotors"}, "switched on without OpenIR first",
         "SetIR(true)", ""}, // the runtime's SetIR ends in a jump: the stub returns to Run itself
        {25, {"text off the screen"}, "the text \"battery 7.2 V, speed 40 %\" at (4, 100) runs past the remote's screen",
         "DrawText(4, 100", "DrawText"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE("case " + std::to_string(k.select));
        TempDir dir;
        auto sim = simtest::make_sim("misuse_app", dir / "card", {"--max-time", "2s"});
        sim->memory().write32(*sim->symbol("Misuse_Select"), k.select);
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
        std::vector<std::string> kinds;
        for (const auto &[kind, m] : sim->misuses()) kinds.push_back(kind);
        EXPECT_EQ(kinds, k.kinds);
        if (k.kinds.empty()) continue;
        const Sim::Misuse &m = sim->misuses().at(k.kinds[0]);
        EXPECT_EQ(m.count, k.count); // printed once, every one counted
        EXPECT_NE(m.first.find(k.text), std::string::npos) << m.first;
        const unsigned line = simtest::source_line("misuse_app.cpp", k.call);
        ASSERT_GT(line, 0u) << k.call;
        const std::string app = (k.select == 8 ? "at pc 0x" : "called from pc 0x"); // a routine's own time: the routine
        const size_t at = m.first.find(app);
        ASSERT_NE(at, std::string::npos) << m.first;
        const size_t named = m.first.find("misuse_app.cpp:" + std::to_string(line) + ")", at);
        EXPECT_NE(named, std::string::npos) << m.first;
        const size_t inside = m.first.find(", inside pc 0x");
        if (k.inner.empty()) {
            EXPECT_EQ(inside, std::string::npos) << m.first;
        } else {
            ASSERT_NE(inside, std::string::npos) << m.first;
            EXPECT_GT(inside, named) << m.first; // the application's call first
            EXPECT_NE(m.first.find("(" + k.inner + "+0x", inside), std::string::npos) << m.first;
            EXPECT_NE(m.first.find("Internals/", inside), std::string::npos) << m.first;
        }
    }
}

// Two silent losses that need a setting of their own to show: a timer
// reading cut to 16 bits, and a press that came and went between two key
// edge reads.
TEST(Reports, TimerWrapAndMissedKeyEdgesAreMisuse)
{
    struct Case {
        unsigned select;
        std::vector<std::string> options;
        std::string kind, text;
    } cases[] = {
        {14, {"--timer-tick", "10us"}, "timer reading wrapped", "since ResetTimer: it keeps 16 bits"},
        {15, {"--keys", "0.1:0x04:100ms"}, "key press missed", "a press of 0x004 at 0.100000000 s, 100 ms long"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE("case " + std::to_string(k.select));
        TempDir dir;
        std::vector<std::string> options = {"--max-time", "2s"};
        options.insert(options.end(), k.options.begin(), k.options.end());
        auto sim = simtest::make_sim("misuse_app", dir / "card", options);
        sim->memory().write32(*sim->symbol("Misuse_Select"), k.select);
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
        ASSERT_EQ(sim->misuses().size(), 1u);
        const auto &[kind, m] = *sim->misuses().begin();
        EXPECT_EQ(kind, k.kind);
        EXPECT_NE(m.first.find(k.text), std::string::npos) << m.first;
        EXPECT_NE(m.first.find("(Run+"), std::string::npos) << m.first;
    }
}

TEST(Reports, MisuseIsPrintedOnceAndListedInTheSummary)
{
    TempDir dir;
    CerrCapture cerr;
    auto loud = loud_sim("misuse_app", dir);
    Sim &sim = *loud;
    const uint32_t run = *sim.symbol("Run");
    for (int i = 0; i < 5; i++) sim.misuse("file open failed", "\"A:\\x\" did not open", run + 4); // a return address
    EXPECT_EQ(count_of(cerr.text.str(), "robosim: misuse: 0.000000000 s: \"A:\\x\" did not open (file open failed), "
                                        "called from pc " + hex32(run) + " (Run"),
              1u)
        << cerr.text.str();
    std::ostringstream summary;
    sim.print_summary(summary);
    EXPECT_NE(summary.str().find("misuse        file open failed 5"), std::string::npos) << summary.str();
}
