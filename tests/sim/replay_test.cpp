// Record and replay, through the command line as a person uses them: a run
// driven by key inputs replays byte for byte into a fresh card folder, even
// after the card has changed; a damaged recording, another image or
// simulator are refused; an edited input shows as the event where the run
// departs from the recording.
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/core/picture.h"
#include "sim/devices/remote_font.h"
#include "sim/front/front_ends.h"
#include "sim/front/recording.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::Ran;
using simtest::run_robosim;
using simtest::TempDir;

namespace {

// A shell command line (a cd, the environment), its output kept.
Ran run_shell(const TempDir &dir, const std::string &command)
{
    const std::string out = (dir / "output.txt").string();
    const int rc = std::system(("(" + command + ") >" + out + " 2>&1").c_str());
    Ran r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = simtest::read_file(out);
    return r;
}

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

// The options of a role, as robosim has them.
std::vector<std::string> options_with_role(Options::Role role)
{
    Sim sim;
    FrontEnds front_ends(sim);
    return sim.options().with_role(role);
}

// A value an input option takes, and the file whose change must refuse a
// replay (for a sequence or a scenario, not the first file it names).
struct InputFile {
    std::string value, changed;
};

std::string wav_8000hz(size_t samples)
{
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const uint32_t bytes = uint32_t(samples * 2);
    return "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16) + u32(0x10001) + u32(8000) + u32(16000) + u32(0x100002) +
           "data" + u32(bytes) + std::string(bytes, '\x10');
}

InputFile input_file(const std::string &option, const std::filesystem::path &dir)
{
    std::filesystem::create_directories(dir);
    const auto at = [&dir](const char *name) { return (dir / name).string(); };
    if (option == "camera") {
        write_png(at("f1.png"), Picture(160, 120));
        write_png(at("f2.png"), Picture(160, 120));
        return {at("f%d.png"), at("f2.png")};
    }
    if (option == "mic") {
        simtest::write_file(at("mic.wav"), wav_8000hz(800));
        return {at("mic.wav"), at("mic.wav")};
    }
    if (option == "key-file") {
        simtest::write_file(at("keys.txt"), "0.1:0x04\n");
        return {at("keys.txt"), at("keys.txt")};
    }
    if (option == "world") {
        std::filesystem::copy_file(std::string(MBX_EXAMPLES_DIR) + "/worlds/seek.json", at("world.json"));
        return {at("world.json"), at("world.json")};
    }
    if (option == "remote-font") {
        std::filesystem::copy_file(default_remote_font_path(), at("font.psf"));
        return {at("font.psf"), at("font.psf")};
    }
    if (option == "scenario") {
        std::filesystem::copy_file(std::string(MBX_GOLDEN_DIR) + "/remote_text.png", at("shot.png"));
        simtest::write_file(at("s.scenario"), "at 0.1s press 0x04\nexpect at 0.2s screen matches shot.png\n");
        return {at("s.scenario"), at("shot.png")};
    }
    return {};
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

// A world run, made with relative paths and --quiet, replays and checks
// from another folder; the card folder the replay made is gone after it.
TEST(ReplayTest, AWorldRunReplaysFromAnotherFolderAndLeavesNoCardBehind)
{
    TempDir d;
    std::filesystem::create_directories(d / "app");
    std::filesystem::create_directories(d / "elsewhere" / "tmp");
    std::filesystem::copy_file(std::string(MBX_ARM_BUILD_DIR) + "/examples/seek_marker", d / "app" / "seek_marker");
    std::filesystem::copy_file(std::string(MBX_EXAMPLES_DIR) + "/worlds/seek.json", d / "app" / "seek.json");
    const Ran made = run_shell(d, "cd " + (d / "app").string() +
                                      " && " ROBOSIM_EXE " seek_marker --world seek.json --card card --quiet --record s.rec");
    ASSERT_EQ(made.status, 0) << made.output();

    const std::string replay = "cd " + (d / "elsewhere").string() + " && TMPDIR=" + (d / "elsewhere" / "tmp").string() +
                               " " ROBOSIM_EXE " --replay ../app/s.rec --replay-check";
    const Ran check = run_shell(d, replay);
    EXPECT_EQ(check.status, 0) << check.output();
    EXPECT_NE(check.output().find("the run is the recording's"), std::string::npos) << check.output();
    // The recorded --quiet stays with the recording: the replay says where its card is.
    EXPECT_NE(check.output().find("with the card in " + (d / "elsewhere" / "tmp").string() + "/robosim-replay-"),
              std::string::npos)
        << check.output();
    EXPECT_TRUE(std::filesystem::is_empty(d / "elsewhere" / "tmp"));
}

// Anyone can write a recording and seal it again (the digest only shows it
// is whole): one that names outputs writes none of them, and one with
// inputs no front end could give is refused.
TEST(ReplayTest, AForgedRecordingWritesNothingItsReplayDidNotName)
{
    auto r = record_demo();
    ASSERT_EQ(r->ran.status, 0) << r->ran.output();
    const TempDir &d = r->dir;
    Recording rec;
    ASSERT_EQ(Recording::read(r->rec, rec), "");
    const std::filesystem::path planted = d / "planted";
    std::filesystem::create_directories(planted);
    // Every output, each naming a file there: one the replay took would
    // write it, or (a size, a time) refuse the run.
    std::vector<std::string> outputs = options_with_role(Options::Output);
    for (const char *o : {"trace", "timeline", "plot", "remote-png", "vcd"}) {
        EXPECT_NE(std::find(outputs.begin(), outputs.end(), o), outputs.end()) << "--" << o << " is not an output";
    }
    for (const std::string &o : outputs) rec.options.emplace_back(o, (planted / o).string());
    const std::string forged = (d / "forged.rec").string();
    ASSERT_EQ(rec.write(forged), "");
    const Ran replay = run_robosim({"--replay", forged, "--replay-check", "--quiet", "--card", (d / "fresh").string()});
    EXPECT_EQ(replay.status, 0) << replay.output();
    EXPECT_TRUE(std::filesystem::is_empty(planted)) << "a replay wrote where the recording said";

    const std::string file = (d / "a-file").string();
    simtest::write_file(file, "x");
    const Ran on_file = run_robosim({"--replay", r->rec, "--quiet", "--card", file});
    EXPECT_EQ(on_file.status, 2) << on_file.output();
    EXPECT_NE(on_file.output().find("the card folder " + file + " is a file, not a folder"), std::string::npos)
        << on_file.output();

    rec.inputs[1].mask = 0xFFFFFFFF;
    ASSERT_EQ(rec.write(forged), "");
    const Ran refused = run_robosim({"--replay", forged, "--quiet", "--card", (d / "fresh2").string()});
    EXPECT_EQ(refused.status, 2) << refused.output();
    EXPECT_NE(refused.output().find("input 2 has the key mask 0xFFFFFFFF (a key mask is 0x01 to 0xFFFFFF)"),
              std::string::npos)
        << refused.output();
}

// What a recording claims is checked against its bounds before anything is
// made of it, and the events unpack only as far as the data goes.
TEST(ReplayTest, ARecordingPastItsBoundsIsRefused)
{
    auto r = record_demo();
    ASSERT_EQ(r->ran.status, 0) << r->ran.output();
    using nlohmann::json;
    const json real = json::parse(simtest::read_file(r->rec));
    // Events of `lines`, claimed as `bytes` and `count`, sealed again.
    const auto forge = [&](const std::string &name, const std::string &lines, uint64_t bytes, uint64_t count) {
        json j = real;
        j.erase("sha256");
        uLongf size = compressBound(uLong(lines.size()));
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(lines.data()),
                  uLong(lines.size()), 9);
        packed.resize(size);
        std::string b64(4 * ((packed.size() + 2) / 3), '\0');
        b64.resize(size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(b64.data()),
                                          reinterpret_cast<const unsigned char *>(packed.data()), int(packed.size()))));
        j["events"] = {{"count", count}, {"bytes", bytes}, {"zlib_base64", b64}};
        j["sha256"] = sha256_hex(j.dump(-1, ' ', false, json::error_handler_t::replace));
        const std::string p = (r->dir / name).string();
        simtest::write_file(p, j.dump());
        return p;
    };
    const std::string newlines(1000, '\n');
    const struct {
        std::string file, error;
    } cases[] = {
        {forge("4gib.rec", "{}\n", uint64_t(4) << 30, 1), "the events would unpack to more than 256 MiB"},
        {forge("claims.rec", "{}\n", uint64_t(200) << 20, 1), "the events do not unpack"},
        {forge("many.rec", newlines, newlines.size(), uint64_t(1) << 30), "more than 4,194,304 events"},
        {forge("newlines.rec", newlines, newlines.size(), 3), "the events do not add up"},
        {"/dev/zero", "robosim: the recording /dev/zero is larger than 256 MiB"},
    };
    for (const auto &c : cases) {
        const Ran ran = run_robosim({"--replay", c.file, "--quiet"});
        EXPECT_EQ(ran.status, 2) << c.file;
        EXPECT_NE(ran.output().find(c.error), std::string::npos) << c.file << ": " << ran.output();
    }
}

// Whatever input option a run is given, a replay after its file changed is
// refused, and one before is not: the recording keeps every input's digest.
TEST(ReplayTest, AChangedInputFileIsRefusedForEveryInputOption)
{
    const std::vector<std::string> inputs = options_with_role(Options::Input);
    ASSERT_GE(inputs.size(), 6u);
    for (const std::string &option : inputs) {
        SCOPED_TRACE("--" + option);
        TempDir d;
        const InputFile in = input_file(option, d / "in");
        ASSERT_FALSE(in.value.empty()) << "no input file for --" << option << " in this test";
        const std::string rec = (d / "run.rec").string();
        const Ran made = run_robosim({image(), "--quiet", "--max-time", "0.3s", "--card", (d / "card").string(),
                                      "--" + option, in.value, "--record", rec});
        ASSERT_TRUE(std::filesystem::exists(rec)) << made.output();
        const Ran same = run_robosim({"--replay", rec, "--replay-check", "--quiet", "--card", (d / "same").string()});
        EXPECT_NE(same.output().find("the run is the recording's"), std::string::npos) << same.output();

        simtest::write_file(in.changed, simtest::read_file(in.changed) + "\n");
        const Ran changed = run_robosim({"--replay", rec, "--quiet", "--card", (d / "changed").string()});
        EXPECT_EQ(changed.status, 2) << changed.output();
        EXPECT_NE(changed.output().find(": the " + option + " file " + in.value + " has changed since the recording"),
                  std::string::npos)
            << changed.output();
    }
}

// A value of an input option that names no file (the camera's test
// pattern) is kept as given: the run records and replays.
TEST(ReplayTest, AnInputThatNamesNoFileRecordsAndReplays)
{
    TempDir d;
    const std::string rec = (d / "run.rec").string();
    const Ran made = run_robosim({image(), "--quiet", "--max-time", "0.3s", "--card", (d / "card").string(), "--camera",
                                  "pattern", "--record", rec});
    EXPECT_EQ(made.status, 21) << made.output();
    Recording r;
    ASSERT_EQ(Recording::read(rec, r), "");
    EXPECT_TRUE(r.input_files.empty());
    EXPECT_NE(std::find(r.options.begin(), r.options.end(), Options::Given("camera", "pattern")), r.options.end());
    const Ran again = run_robosim({"--replay", rec, "--replay-check", "--quiet", "--card", (d / "again").string()});
    EXPECT_EQ(again.status, 0) << again.output();
}
