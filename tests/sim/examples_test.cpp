// The guide's examples, each run in the simulator as the guide runs it and
// checked by what it leaves: the remote's screen against a golden picture,
// the sound that came out of the audio unit, the recording on the card, the
// motors and the light over time, the overlay on the camera's frames.
#include <algorithm>
#include <utility>
#include <sstream>

#include "golden.h"
#include "sim/devices/camera.h"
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
