// The guide's examples, each run in the simulator as the guide runs it and
// checked by what it leaves: the remote's screen against a golden picture,
// the sound that came out of the audio unit, the recording on the card, the
// motors and the light over time, the overlay on the camera's frames.
#include <algorithm>
#include <cstdio>
#include <utility>
#include <sstream>

#include "golden.h"
#include "sim/devices/camera.h"
#include "sim/devices/debug_print.h"
#include "sim/devices/radio.h"
#include "sim/devices/remote_device.h"
#include "sim_fixture.h"
#include "tests/support/sound.h"

using namespace robosim;
using simtest::TempDir;

namespace {

// An example image in the simulator, with the remote's screen kept after
// every frame it drew.
struct Example {
    TempDir dir;
    std::unique_ptr<Sim> sim;
    std::vector<Picture> shown;
    RunResult result;

    std::string name;

    explicit Example(std::string image) : name(std::move(image)) {}
    // Loads the image with the card in the temporary folder and these options.
    void load(std::vector<std::string> options = {})
    {
        std::filesystem::create_directories(dir / "card" / "Test"); // the log's folder, as on a real card
        sim = simtest::make_sim(std::string(MBX_ARM_BUILD_DIR) + "/examples/" + name, dir / "card", options);
        Remote &remote = sim->device<Remote>();
        sim->device<Radio>().on_frame([this, &remote](const RadioFrame &f) {
            if (f.sound && !f.repeat) shown.push_back(remote.picture());
        });
    }
    void run()
    {
        result = sim->run();
        EXPECT_EQ(result.outcome, Outcome::Exited) << result.message;
    }
    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        std::istringstream in(simtest::read_file(dir / "card" / "Test" / "Mobex.log"));
        for (std::string l; std::getline(in, l);) lines.push_back(l.substr(0, l.find('\r')));
        return lines;
    }
    std::filesystem::path sox_made(const std::string &name, const std::string &synth)
    {
        std::filesystem::create_directories(dir / "card");
        const std::filesystem::path wav = dir / "card" / name;
        EXPECT_EQ(sound::shell("sox -n -r 8000 -b 16 -c 1 '" + wav.string() + "' synth " + synth), 0);
        return wav;
    }
};

std::vector<int16_t> samples_of(const std::filesystem::path &wav)
{
    bool ok = false;
    std::vector<int16_t> s = sound::samples(wav, &ok);
    EXPECT_TRUE(ok) << "sox cannot read " << wav;
    return s;
}

// Whether `part` lies somewhere in `whole`, sample for sample.
bool contains(const std::vector<int16_t> &whole, const std::vector<int16_t> &part)
{
    return !part.empty() && std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

void expect_golden(const std::string &name, const Picture &pic)
{
    const golden::Result r = golden::check(name, pic);
    EXPECT_TRUE(r.ok) << r.message;
}

} // namespace

// README's example: each picture is drawn afresh, so the screen holds only
// the keys of its own moment.
TEST(Examples, FirstAppShowsTheKeysHeld)
{
    Example e("first_app");
    e.load({"--keys", "0.5:0x04:400ms, 1.5:0x100:hold"});
    e.run();
    const auto &texts = e.sim->device<Remote>().texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "keys 000");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "keys 004"), texts.end());
    EXPECT_EQ(texts.back(), "keys 100") << "the last picture shows the stop key";
    for (size_t i = 0; i < texts.size(); i++) {
        if (texts[i] == "keys 004") {
            expect_golden("example_first_app", e.shown.at(i));
            break;
        }
    }
}

TEST(Examples, RemoteDrawingWithTextRectanglesAndAnImage)
{
    Example e("remote_draw");
    e.load();
    e.run();
    ASSERT_EQ(e.shown.size(), 2u) << "the picture, then the closing frame";
    expect_golden("example_remote_draw", e.shown[0]);
}

TEST(Examples, PlayWavPlaysTheCardsFileToItsEnd)
{
    Example e("play_wav");
    const auto wav = e.sox_made("sound.wav", "1 sine 440");
    const auto out = e.dir / "out.wav";
    e.load({"--audio-out", out.string()});
    e.run();
    EXPECT_TRUE(contains(samples_of(out), samples_of(wav))) << "every sample of the file, in order";
    const auto log = e.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "PLAYBACK TIME");
    EXPECT_EQ(log[1], "  File Opened A:\\sound.wav");
    EXPECT_EQ(log[2].rfind("played, ", 0), 0u) << log[2];
}

// The guide's sound commands as a reader types them, in a folder laid out
// as the SDK's (build/host/sim/robosim, build/arm), one block after the
// other: the card they make is one the log can go on.
TEST(Examples, TheGuidesSoundCommandsRunAsWritten)
{
    TempDir d;
    std::filesystem::create_directories(d / "build" / "host" / "sim");
    std::filesystem::create_symlink(ROBOSIM_EXE, d / "build" / "host" / "sim" / "robosim");
    std::filesystem::create_directory_symlink(MBX_ARM_BUILD_DIR, d / "build" / "arm");
    // The indented blocks that run play_wav and record_play, continued lines joined.
    std::vector<std::string> blocks;
    std::istringstream guide(simtest::read_file(std::string(MBX_EXAMPLES_DIR) + "/../docs/guide.md"));
    std::string block;
    for (std::string line; std::getline(guide, line);) {
        if (line.rfind("    ", 0) == 0 && line.size() > 4) {
            block += line.substr(4);
            if (block.back() == '\\') block.pop_back();
            else block += "\n";
            continue;
        }
        if (block.find("examples/play_wav ") != std::string::npos || block.find("examples/record_play ") != std::string::npos) {
            blocks.push_back(block);
        }
        block.clear();
    }
    ASSERT_EQ(blocks.size(), 2u);
    const char *last_lines[] = {"played, ", "recorded and played A:\\voice.wav"};
    for (size_t i = 0; i < blocks.size(); i++) {
        SCOPED_TRACE(blocks[i]);
        const std::string out = (d / "output.txt").string();
        EXPECT_EQ(std::system(("cd " + d.path.string() + " && (" + blocks[i] + ") >" + out + " 2>&1").c_str()), 0)
            << simtest::read_file(out);
        EXPECT_EQ(simtest::read_file(out).find("misuse"), std::string::npos) << simtest::read_file(out);
        const std::string log = simtest::read_file(d / "out" / "card" / "Test" / "Mobex.log");
        EXPECT_NE(log.find(last_lines[i]), std::string::npos) << log;
    }
}

TEST(Examples, RecordPlayRecordsTheMicrophoneAndPlaysItBack)
{
    Example e("record_play");
    const auto mic = e.sox_made("mic.wav", "3 sine 300 sine 1200");
    const auto out = e.dir / "out.wav";
    e.load({"--mic", mic.string(), "--audio-out", out.string()});
    e.run();
    const std::vector<int16_t> recorded = samples_of(e.dir / "card" / "voice.wav");
    EXPECT_GE(recorded.size(), 15000u) << "about two seconds at 8000 samples a second";
    EXPECT_LE(recorded.size(), 17000u);
    EXPECT_TRUE(contains(samples_of(mic), recorded)) << "the recording is the microphone's sound";
    EXPECT_TRUE(contains(samples_of(out), recorded)) << "and all of it was played back";
    EXPECT_EQ(e.log().back(), "recorded and played A:\\voice.wav");
}

namespace {

struct Row {
    double t;
    std::string event;
    int left, right, ir;
};

std::vector<Row> timeline(const std::filesystem::path &csv)
{
    std::vector<Row> rows;
    std::istringstream in(simtest::read_file(csv));
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        Row r;
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream l(line);
        l >> r.t >> r.event >> r.left >> r.right >> r.ir;
        rows.push_back(r);
    }
    return rows;
}

// The speeds after each change of the right track's speed, in order.
std::vector<std::pair<int, int>> speeds(const std::vector<Row> &rows)
{
    std::vector<std::pair<int, int>> s;
    for (const Row &r : rows) {
        if (r.event == "right") s.push_back({r.left, r.right});
    }
    return s;
}

} // namespace

// Four legs of a square, the light blinking while the tracks move, the leg
// on the camera's picture.
TEST(Examples, PatrolDrivesFourLegsWithTheLightBlinkingAndTheLegOnTheCamera)
{
    Example e("patrol");
    const auto csv = e.dir / "timeline.csv", frames = e.dir / "frames";
    e.load({"--keys", "0.3:0x04, 9:0x100:hold", "--timeline", csv.string(), "--camera", "pattern", "--frames-out",
            frames.string(), "--frames-at", "1s"});
    e.run();
    const std::vector<Row> rows = timeline(csv);
    std::vector<std::pair<int, int>> want = {{0, 0}};
    for (int leg = 0; leg < 4; leg++) {
        want.push_back({60000, 60000});
        want.push_back({60000, -60000});
    }
    want.push_back({0, 0}); // the patrol's end
    want.push_back({0, 0}); // CloseMotors
    EXPECT_EQ(speeds(rows), want);

    // The light goes on at every other step that moves, 7 times a leg, and
    // never while the robot waits.
    std::vector<double> on;
    for (const Row &r : rows) {
        if (r.event == "ir_on") on.push_back(r.t);
    }
    ASSERT_EQ(on.size(), 4u * 7u);
    EXPECT_GT(on.front(), 0.3);
    EXPECT_LT(on.back(), 6.5) << "the light stays off after the patrol";
    EXPECT_EQ(rows.back().ir, 0);

    const auto &written = e.sim->device<Camera>().feed().written();
    ASSERT_EQ(written.size(), 1u);
    expect_golden("example_patrol_leg1", read_png(written[0]));
}

// The stop key ends a patrol in the middle of a leg: the tracks stop at once.
TEST(Examples, PatrolStopsAtTheStopKey)
{
    Example e("patrol");
    const auto csv = e.dir / "timeline.csv";
    e.load({"--keys", "0.3:0x04, 1:0x100:hold", "--timeline", csv.string()});
    e.run();
    EXPECT_LT(e.result.time_ns, 1300000000u);
    const auto s = speeds(timeline(csv));
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[1], (std::pair<int, int>{60000, 60000}));
    EXPECT_EQ(s.back(), (std::pair<int, int>{0, 0}));
}

// ---- The camera, keys, time, text, sound from memory, the debug print ------------

namespace {

// A room in grey, and the same room with a bright figure in it from frame
// `enters` on: a numbered PNG sequence for --camera.
std::string camera_sequence(const std::filesystem::path &dir, int frames, int enters)
{
    std::filesystem::create_directories(dir);
    for (int k = 0; k < frames; k++) {
        Picture pic(160, 120);
        for (int y = 0; y < 120; y++) {
            for (int x = 0; x < 160; x++) {
                const bool figure = k >= enters && x >= 64 && x < 96 && y >= 30 && y < 105;
                const uint8_t grey = figure ? 230 : uint8_t(60 + (x + y) % 40);
                uint8_t *p = pic.at(x, y);
                p[0] = p[1] = p[2] = grey;
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.png", k);
        write_png((dir / name).string(), pic);
    }
    return (dir / "f%03d.png").string();
}

} // namespace

// The sentry arms on its first frame and reports the figure's arrival: the
// 90-frame sequence at 30 frames a second brings it at 1.5 s.
TEST(Examples, CameraChangeSeesTheFigureArriveInTheCameraSequence)
{
    Example e("camera_change");
    e.load({"--camera", camera_sequence(e.dir / "seq", 90, 45)});
    e.run();
    const auto log = e.log();
    ASSERT_EQ(log.size(), 1u);
    unsigned ms = 0, frame = 0;
    int blocks = 0;
    ASSERT_EQ(std::sscanf(log[0].c_str(), "change at %u ms: %d blocks, frame %u", &ms, &blocks, &frame), 3) << log[0];
    EXPECT_GE(ms, 1500u);
    EXPECT_LE(ms, 1600u) << "seen within a few frames";
    EXPECT_GE(frame, 46u);
    EXPECT_EQ(blocks, 10) << "the figure covers 2 x 5 blocks of 16 x 15 pixels wholly";
    EXPECT_TRUE(e.sim->misuses().empty());

    // A still picture: nothing changes until the watch ends.
    Example still("camera_change");
    still.load({"--camera", camera_sequence(still.dir / "seq", 1, 99)});
    still.run();
    ASSERT_EQ(still.log().size(), 1u);
    EXPECT_EQ(still.log()[0].rfind("no change in ", 0), 0u) << still.log()[0];
}

// Edges drive the tracks: each press and release changes the speeds once.
TEST(Examples, KeyDriveChangesTheMotorsAtEachEdge)
{
    Example e("key_drive");
    const auto csv = e.dir / "timeline.csv";
    e.load({"--keys", "0.5:0x04:1s, 2:0x01:500ms, 2.2:0x08:100ms, 3:0x100", "--timeline", csv.string()});
    e.run();
    const std::vector<std::pair<int, int>> want = {
        {0, 0}, {60000, 60000}, {0, 0}, {-30000, 30000}, {-90000, -30000}, {-30000, 30000}, {0, 0}, {0, 0}};
    EXPECT_EQ(speeds(timeline(csv)), want);
    EXPECT_GE(e.result.time_ns, 3000000000u);
    EXPECT_LT(e.result.time_ns, 3100000000u) << "ends at the stop key";
    const auto &prints = e.sim->device<DebugPrint>().lines();
    ASSERT_EQ(prints.size(), 6u);
    EXPECT_NE(prints[0].text.find("pressed 004, released 000"), std::string::npos) << prints[0].text;
    EXPECT_NE(prints[3].text.find("pressed 008, released 000"), std::string::npos) << prints[3].text;

    Example idle("key_drive");
    idle.load();
    idle.run();
    EXPECT_GE(idle.result.time_ns, 10000000000u);
    EXPECT_EQ(idle.log().back().rfind("no key for ", 0), 0u);
}

// The prints reach the simulator with their time and line, and the robot's
// card holds none of them.
TEST(Examples, DebugTimerPrintsWithTimeAndLineAndWritesNothing)
{
    Example e("debug_timer");
    e.load({"--trace", (e.dir / "trace.jsonl").string()});
    e.run();
    const auto &prints = e.sim->device<DebugPrint>().lines();
    ASSERT_EQ(prints.size(), 5u);
    for (size_t i = 0; i < prints.size(); i++) {
        unsigned n = 0, at = 0, took = 0;
        ASSERT_EQ(std::sscanf(prints[i].text.c_str(), "picture %u at %u ms: Show took %u ms", &n, &at, &took), 3)
            << prints[i].text;
        EXPECT_EQ(n, i);
        EXPECT_EQ(at, prints[i].time_ns / 1000000) << "GetMilliseconds is the virtual time here";
        EXPECT_GT(took, 0u);
        EXPECT_NE(prints[i].where.find("examples/debug_timer.cpp:23"), std::string::npos) << prints[i].where;
    }
    const std::string trace = simtest::read_file(e.dir / "trace.jsonl");
    EXPECT_NE(trace.find("\"kind\":\"debug_print\",\"text\":\"picture 0 at "), std::string::npos);
    for (const std::string &line : e.log()) EXPECT_EQ(line.find("Show took"), std::string::npos) << line;
}

TEST(Examples, PlayMemoryPlaysTheLinkedBeepThreeTimesWithoutTheCard)
{
    Example e("play_memory");
    const auto out = e.dir / "out.wav";
    e.load({"--audio-out", out.string()});
    e.run();
    std::filesystem::copy_file(std::string(MBX_EXAMPLES_DIR) + "/../assets/beep.wav", e.dir / "beep.wav");
    const std::vector<int16_t> beep = samples_of(e.dir / "beep.wav"); // sox's raw copy goes beside it
    const std::vector<int16_t> played = samples_of(out);
    size_t found = 0;
    for (auto at = played.begin(); (at = std::search(at, played.end(), beep.begin(), beep.end())) != played.end();
         at += long(beep.size()))
        found++;
    EXPECT_EQ(found, 3u);
    const auto log = e.log();
    EXPECT_EQ(log.back(), "beeped 3 times");
    EXPECT_EQ(std::count(log.begin(), log.end(), "  Using Buffer"), 3) << "from memory, not from a file";
}

TEST(Examples, CentredTextIsCentredAndBrokenWhereTheRemoteWraps)
{
    Example e("centred_text");
    const auto frames = e.dir / "frames";
    e.load({"--frames-out", frames.string(), "--frames-at", "0.3s"});
    e.run();
    const auto &texts = e.sim->device<Remote>().texts();
    const std::vector<std::string> want = {"Sentry ready", "Press the", "trigger key to", "arm the sentry;",
                                           "the stop key", "ends it."};
    ASSERT_GE(texts.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + long(want.size())), want);
    ASSERT_GE(e.shown.size(), 1u);
    expect_golden("example_centred_text", e.shown[0]);
    const auto &written = e.sim->device<Camera>().feed().written();
    ASSERT_EQ(written.size(), 1u);
    expect_golden("example_centred_text_overlay", read_png(written[0]));
}
