// Sound end to end: the real images in robosim, with WAV files made and
// checked by sox, played out of the audio unit model and recorded from the
// microphone model.
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sim/devices/audio_unit.h"
#include "sim/devices/microphone.h"
#include "sim_fixture.h"
#include "tests/support/sound.h"

using namespace robosim;
using simtest::TempDir;

namespace {

using sound::shell;

// A sound as sox reads it: signed 16-bit samples, channels interleaved.
std::vector<int16_t> samples_by_sox(const std::filesystem::path &wav, const TempDir &)
{
    bool ok = false;
    std::vector<int16_t> s = sound::samples(wav, &ok);
    EXPECT_TRUE(ok) << "sox cannot read " << wav;
    return s;
}

std::string soxi(const std::filesystem::path &wav, const char *what)
{
    std::string out = (wav.parent_path() / "soxi.txt").string();
    EXPECT_EQ(shell("soxi " + std::string(what) + " '" + wav.string() + "'", out), 0) << "soxi refuses " << wav;
    std::string s = simtest::read_file(out);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> v;
    size_t at = 0;
    for (size_t e; (e = text.find('\n', at)) != std::string::npos; at = e + 1) {
        std::string l = text.substr(at, e - at);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        v.push_back(l);
    }
    return v;
}

size_t count_kind(const std::string &trace, const std::string &kind)
{
    size_t n = 0;
    for (const std::string &l : lines_of(trace)) n += l.find("\"kind\":\"" + kind + "\"") != std::string::npos;
    return n;
}

// Where `part` starts in `whole` at a block boundary, or npos.
size_t find_at_blocks(const std::vector<int16_t> &whole, const std::vector<int16_t> &part, size_t block)
{
    for (size_t at = 0; at + part.size() <= whole.size(); at += block) {
        if (std::equal(part.begin(), part.end(), whole.begin() + long(at))) return at;
    }
    return std::string::npos;
}

struct Tone {
    const char *what;
    int rate, channels;
    const char *synth;
};

// Played twice, the second time from the RAM image: each run of the unit
// begins with the file's samples, exactly; after them the unit plays on for
// less than one poll interval until the poll stops it, in silence.
TEST(AudioSim, ToneComesOutOfTheUnitSampleForSample)
{
    for (const Tone &t : {Tone{"8000 Hz mono", 8000, 1, "1.0 sine 440"},
                          Tone{"44100 Hz stereo", 44100, 2, "0.5 sine 1000 sine 1500"}}) {
        SCOPED_TRACE(t.what);
        TempDir dir;
        std::filesystem::create_directories(dir / "card" / "Test"); // the log's folder, as on a real card
        std::filesystem::path tone = dir / "card" / "tone.wav";
        ASSERT_EQ(shell("sox -n -r " + std::to_string(t.rate) + " -b 16 -c " + std::to_string(t.channels) + " '" +
                        tone.string() + "' synth " + t.synth),
                  0);
        std::vector<int16_t> input = samples_by_sox(tone, dir);
        ASSERT_FALSE(input.empty());

        std::filesystem::path out = dir / "out.wav";
        auto sim = simtest::make_sim("audio_play", dir / "card", {"--audio-out", out.string()});
        RunResult r = sim->run();
        ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
        const AudioUnit &unit = sim->device<AudioUnit>();
        // What the unit played, as sox reads it back from the output file.
        EXPECT_EQ(soxi(out, "-c"), std::to_string(t.channels));
        const std::vector<int16_t> played = samples_by_sox(out, dir);
        EXPECT_EQ(played.size(), unit.samples_played());
        ASSERT_EQ(unit.runs().size(), 2u);
        for (const AudioUnit::Run &run : unit.runs()) {
            EXPECT_EQ(run.channels, unsigned(t.channels));
            EXPECT_NEAR(run.rate(), t.rate, t.rate * 0.01);
            ASSERT_GE(run.count, input.size());
            ASSERT_LE(run.first + run.count, played.size());
            EXPECT_TRUE(std::equal(input.begin(), input.end(), played.begin() + long(run.first)));
            double poll_s = 0.0125;
            EXPECT_LT(run.count - input.size(), size_t(poll_s * run.rate() * t.channels) + 2 * t.channels);
            auto after = played.begin() + long(run.first + input.size());
            EXPECT_TRUE(std::all_of(after, played.begin() + long(run.first + run.count),
                                    [](int16_t v) { return v == 0; }))
                << "stale sound after the file's samples";
        }
        EXPECT_EQ(unit.underruns(), 0u);
        // The most recent samples are kept for a front end too.
        uint64_t from = 0;
        std::vector<int16_t> recent = unit.recent(from, unit.samples_played());
        EXPECT_TRUE(std::equal(recent.begin(), recent.end(), played.begin() + long(from)));

        std::vector<std::string> log = lines_of(simtest::read_file(dir / "card" / "Test" / "Mobex.log"));
        EXPECT_EQ(log, (std::vector<std::string>{"PLAYBACK TIME", "  File Opened A:\\tone.wav", "audio_play: done",
                                                 "PLAYBACK TIME", "  Using Buffer", "audio_play: done"}));
    }
}

TEST(AudioSim, RarePollsShowAsUnderrunsInTheTrace)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "card");
    ASSERT_EQ(shell("sox -n -r 8000 -b 16 -c 1 '" + (dir / "card" / "tone.wav").string() + "' synth 2 sine 440"), 0);
    std::filesystem::path trace = dir / "trace.jsonl";
    auto sim = simtest::make_sim("audio_play_slow", dir / "card", {"--trace", trace.string()});
    ASSERT_EQ(sim->run().outcome, Outcome::Exited);
    EXPECT_GT(sim->device<AudioUnit>().underruns(), 0u);
    EXPECT_EQ(count_kind(simtest::read_file(trace), "audio_underrun"), sim->device<AudioUnit>().underruns());
}

// The recording is a file sox accepts, 8000 Hz 16-bit mono, whose samples
// are the microphone's, block after block, from the first block recorded.
// Longer than the RAM buffer, the card file still keeps every sample.
TEST(AudioSim, RecordedSoundMatchesTheMicrophone)
{
    struct Case {
        const char *image;
        int input_s, bytes_at_least;
    } cases[] = {{"audio_record", 4, 3 * 16000}, {"audio_record_long", 27, 25 * 16000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        TempDir dir;
        std::filesystem::create_directories(dir / "card");
        std::filesystem::path mic = dir / "mic.wav";
        // A sweep never repeats, so the recording's place in it is unique.
        ASSERT_EQ(shell("sox -n -r 8000 -b 16 -c 1 '" + mic.string() + "' synth " + std::to_string(c.input_s) +
                        " sine 200-3000 vol 0.8"),
                  0);
        std::vector<int16_t> heard = samples_by_sox(mic, dir);

        auto sim = simtest::make_sim(c.image, dir / "card", {"--mic", mic.string()});
        RunResult r = sim->run();
        ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
        EXPECT_EQ(sim->device<Microphone>().blocks_lost(), 0u);

        std::filesystem::path rec = dir / "card" / "rec.wav";
        EXPECT_EQ(soxi(rec, "-r"), "8000");
        EXPECT_EQ(soxi(rec, "-c"), "1");
        EXPECT_EQ(soxi(rec, "-b"), "16");
        std::vector<int16_t> recorded = samples_by_sox(rec, dir);
        EXPECT_GE(recorded.size() * 2, size_t(c.bytes_at_least));
        EXPECT_EQ(recorded.size() % 512, 0u); // whole blocks
        EXPECT_NE(find_at_blocks(heard, recorded, 512), std::string::npos)
            << recorded.size() << " samples recorded, not found in order in what the microphone heard";
    }
}

TEST(AudioSim, SlowRecordingReportsLostBlocks)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "card");
    std::filesystem::path mic = dir / "mic.wav";
    ASSERT_EQ(shell("sox -n -r 8000 -b 16 -c 1 '" + mic.string() + "' synth 10 sine 200-3000"), 0);
    std::filesystem::path trace = dir / "trace.jsonl";
    auto sim = simtest::make_sim("audio_record_slow", dir / "card", {"--mic", mic.string(), "--trace", trace.string()});
    ASSERT_EQ(sim->run().outcome, Outcome::Exited);
    EXPECT_GT(sim->device<Microphone>().blocks_lost(), 0u);
    EXPECT_GT(count_kind(simtest::read_file(trace), "mic_lost"), 0u);
}

TEST(AudioSim, MicrophoneRefusesOtherFormats)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "card");
    struct Case {
        const char *what, *args;
    } cases[] = {{"44100 Hz", "-r 44100 -b 16 -c 1"}, {"stereo", "-r 8000 -b 16 -c 2"}, {"8-bit", "-r 8000 -b 8 -c 1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::path mic = dir / "mic.wav";
        ASSERT_EQ(shell("sox -n " + std::string(c.args) + " '" + mic.string() + "' synth 0.1 sine 440"), 0);
        const std::string err = simtest::refusal("audio_record", dir / "card", {"--mic", mic.string()}).error;
        EXPECT_NE(err.find("the microphone takes 8000 Hz, 16-bit, one-channel PCM"), std::string::npos) << err;
    }
    EXPECT_EQ(simtest::run_robosim({simtest::arm_image("audio_record"), "--card", (dir / "card").string(), "--mic",
                                    (dir / "mic.wav").string()})
                  .status,
              int(Outcome::Usage));
}

} // namespace
