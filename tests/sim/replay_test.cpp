// Record and replay, through the command line as a person uses them: a run
// driven by key inputs replays byte for byte into a fresh card folder, even
// after the card has changed; a damaged recording, another image or
// simulator are refused; an edited input shows as the event where the run
// departs from the recording.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/front/recording.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::Ran;
using simtest::run_robosim;
using simtest::TempDir;

namespace {

std::string image() { return simtest::arm_image("appimage"); }

// The demo driven by the scenario's presses, which go in as a live view's
// would: through the control interface's input log.
// A lost acknowledgement, decided as the live view would, makes the runtime
// send its first frame again.
const std::string kScenario =
    "at 0.4s drop-ack\nat 0.5s press 0x04\nexpect by 2s log \"Write Attempt 1\"\nat 8s hold 0x100\nexpect by 9s exit 0\n";

struct Recorded {
    TempDir dir;
    std::string rec;
    Ran ran;
};

std::unique_ptr<Recorded> record_demo()
{
    auto r = std::make_unique<Recorded>();
    const TempDir &d = r->dir;
    simtest::write_file(d / "demo.scenario", kScenario);
    std::filesystem::create_directories(d / "card" / "Notes");
    std::filesystem::create_directories(d / "card" / "Test"); // the log's folder, as on a real card
    simtest::write_file(d / "card" / "Notes" / "kept.txt", "as it was\n");
    std::filesystem::create_directories(d / "a");
    r->rec = (d / "run.rec").string();
    r->ran = run_robosim({image(), "--quiet", "--scenario", (d / "demo.scenario").string(), "--card", (d / "card").string(),
                           "--trace", (d / "a/trace.jsonl").string(), "--timeline", (d / "a/timeline.csv").string(),
                           "--remote-png", (d / "a/remote").string(), "--record", r->rec});
    return r;
}

} // namespace

TEST(ReplayTest, AReplayIsTheRecordedRunByteForByteWhateverBecameOfTheCard)
{
    auto r = record_demo();
    ASSERT_EQ(r->ran.status, 0) << r->ran.output();
    const TempDir &d = r->dir;
    // The card changes after the recording; the recording holds it as it was.
    simtest::write_file(d / "card" / "Notes" / "kept.txt", "changed since\n");
    std::filesystem::create_directories(d / "b");
    const Ran replay = run_robosim({"--replay", r->rec, "--quiet", "--card", (d / "fresh").string(), "--trace",
                                     (d / "b/trace.jsonl").string(), "--timeline", (d / "b/timeline.csv").string(),
                                     "--remote-png", (d / "b/remote").string()});
    EXPECT_EQ(replay.status, 0) << replay.output();
    EXPECT_EQ(simtest::read_file(d / "fresh" / "Notes" / "kept.txt"), "as it was\n");
    EXPECT_EQ(simtest::read_file(d / "fresh" / "Test" / "Mobex.log"), simtest::read_file(d / "card" / "Test" / "Mobex.log"));
    const std::string trace = simtest::read_file(d / "a/trace.jsonl");
    EXPECT_GT(trace.size(), 20000u); // runs of identical polls are one line each
    EXPECT_TRUE(trace == simtest::read_file(d / "b/trace.jsonl")) << "the traces differ";
    EXPECT_EQ(simtest::read_file(d / "a/timeline.csv"), simtest::read_file(d / "b/timeline.csv"));
    int pictures = 0;
    for (const auto &e : std::filesystem::directory_iterator(d / "a/remote")) {
        EXPECT_EQ(simtest::read_file(e.path()), simtest::read_file(d / "b/remote" / e.path().filename())) << e.path();
        pictures++;
    }
    EXPECT_GE(pictures, 3);

    const Ran check = run_robosim({"--replay", r->rec, "--replay-check", "--quiet", "--card", (d / "checked").string()});
    EXPECT_EQ(check.status, 0) << check.output();
    EXPECT_NE(check.output().find("the run is the recording's"), std::string::npos) << check.output();
}

TEST(ReplayTest, AnEditedInputIsReportedAtTheEventWhereTheRunDeparts)
{
    auto r = record_demo();
    ASSERT_EQ(r->ran.status, 0) << r->ran.output();
    Recording rec;
    ASSERT_EQ(Recording::read(r->rec, rec), "");
    ASSERT_EQ(rec.inputs.size(), 3u);
    EXPECT_EQ(rec.inputs[0].kind, Control::Input::DropAck);
    EXPECT_EQ(rec.inputs[1].source, "scenario");
    EXPECT_EQ(rec.inputs[1].mask, 0x04u);
    // The first event that shows the key: the guest's read of it.
    size_t first_keys = 0;
    while (first_keys < rec.events.size() && rec.events[first_keys].find("\"kind\":\"keys\"") == std::string::npos) first_keys++;
    ASSERT_LT(first_keys, rec.events.size());
    rec.inputs[1].mask = 0x08; // another of the demo's trigger keys, sealed again as an editor would
    const std::string edited = (r->dir / "edited.rec").string();
    ASSERT_EQ(rec.write(edited), "");

    const Ran check =
        run_robosim({"--replay", edited, "--replay-check", "--quiet", "--card", (r->dir / "checked").string()});
    EXPECT_EQ(check.status, 1) << check.output();
    EXPECT_NE(check.output().find("departs from the recording at event " + std::to_string(first_keys + 1) + ":"),
              std::string::npos)
        << check.output();
    EXPECT_NE(check.output().find("recorded: " + rec.events[first_keys]), std::string::npos) << check.output();
    EXPECT_NE(check.output().find("\"mask\":\"0x00000008\""), std::string::npos) << check.output();
}

TEST(ReplayTest, DamagedRecordingsAnotherImageAndAnotherSimulatorAreRefused)
{
    auto r = record_demo();
    ASSERT_EQ(r->ran.status, 0) << r->ran.output();
    const std::string bytes = simtest::read_file(r->rec);
    const auto damaged = [&](const std::string &name, std::string b) {
        const std::string p = (r->dir / name).string();
        simtest::write_file(p, b);
        return p;
    };
    std::string flipped = bytes;
    flipped[bytes.size() / 2] ^= 0x01; // inside the packed events
    std::string renamed = bytes;
    renamed.replace(renamed.find("\"mask\":4"), 8, "\"mask\":8"); // an edit left unsealed
    const struct {
        std::string file, error;
    } cases[] = {
        {damaged("flipped.rec", flipped), "is damaged or was edited"},
        {damaged("edited.rec", renamed), "is damaged or was edited"},
        {damaged("short.rec", bytes.substr(0, bytes.size() / 3)), "is not a recording of robosim"},
        {damaged("empty.rec", ""), "is not a recording of robosim"},
        {(r->dir / "missing.rec").string(), "cannot read the recording"},
    };
    for (const auto &c : cases) {
        const Ran ran = run_robosim({"--replay", c.file, "--quiet"});
        EXPECT_EQ(ran.status, 2) << c.file;
        EXPECT_NE(ran.output().find(c.error), std::string::npos) << c.file << ": " << ran.output();
    }

    const Ran other = run_robosim({"--replay", r->rec, simtest::arm_image("devices_app"), "--quiet"});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.output().find("was recorded with another image: " + image() + " had sha256"), std::string::npos)
        << other.output();

    Recording rec;
    ASSERT_EQ(Recording::read(r->rec, rec), "");
    rec.emulator = "robosim 0000000000000000, unicorn 2.0.1";
    const std::string older = (r->dir / "older.rec").string();
    ASSERT_EQ(rec.write(older), "");
    const Ran sim = run_robosim({"--replay", older, "--quiet"});
    EXPECT_EQ(sim.status, 2);
    EXPECT_NE(sim.output().find("was recorded with another simulator: robosim 0000000000000000"), std::string::npos)
        << sim.output();
}
