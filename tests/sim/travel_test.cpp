// Time travel: a run put back to an earlier moment and run on again, or a
// saved moment resumed in a fresh simulator, ends exactly as the run that
// was never interrupted: the same trace, timeline, card files, audio,
// result and summary, byte for byte.
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/remote_device.h"
#include "sim_fixture.h"
#include "tests/support/sound.h"

using namespace robosim;
using simtest::read_file;
using simtest::TempDir;
namespace fs = std::filesystem;

namespace {

// A run to compare: the image, its options, and what its card holds at the start.
struct Workload {
    const char *what;
    const char *image;
    std::vector<std::string> options;
    // Makes the card's first files and the inputs in dir, once: sox dithers,
    // so the same command does not make the same file twice.
    std::function<void(const fs::path &card, const fs::path &dir)> prepare;
};

struct Outputs {
    std::string trace, timeline, audio;
    std::map<std::string, std::string> card; // path inside the folder -> bytes ("/" for a folder)
    int status = -1;
    std::string message;
    uint64_t instructions = 0, time_ns = 0;
    std::vector<std::pair<std::string, std::string>> summary;
};

std::map<std::string, std::string> card_files(const fs::path &card)
{
    std::map<std::string, std::string> out;
    if (!fs::exists(card)) return out;
    for (const auto &e : fs::recursive_directory_iterator(card)) {
        std::string rel = fs::relative(e.path(), card).string();
        out[rel] = e.is_directory() ? "/" : read_file(e.path());
    }
    return out;
}

struct Bench {
    const Workload &w;
    TempDir dir;
    fs::path card() const { return dir / "card"; }

    explicit Bench(const Workload &work) : w(work)
    {
        fs::create_directories(dir / "first-card");
        if (w.prepare) w.prepare(dir / "first-card", dir.path);
    }

    // A fresh card (as prepare made it, or empty) and no outputs.
    void reset(bool empty_card = false)
    {
        for (const char *f : {"card", "trace.jsonl", "timeline.csv", "audio.wav"}) fs::remove_all(dir / f);
        if (empty_card) fs::create_directories(card());
        else fs::copy(dir / "first-card", card(), fs::copy_options::recursive);
    }

    std::unique_ptr<Sim> make(std::vector<std::string> extra = {})
    {
        std::vector<std::string> o = w.options;
        for (auto &s : o) {
            if (s.rfind("@/", 0) == 0) s = (dir.path / s.substr(2)).string();
        }
        o.insert(o.end(), {"--trace", (dir / "trace.jsonl").string(), "--timeline", (dir / "timeline.csv").string(),
                           "--audio-out", (dir / "audio.wav").string()});
        o.insert(o.end(), extra.begin(), extra.end());
        return simtest::make_sim(w.image, card(), o);
    }

    Outputs collect(Sim &sim, const RunResult &r)
    {
        Outputs o;
        o.trace = read_file(dir / "trace.jsonl");
        o.timeline = read_file(dir / "timeline.csv");
        o.audio = read_file(dir / "audio.wav");
        o.card = card_files(card());
        o.status = r.status();
        o.message = r.message;
        o.instructions = r.instructions;
        o.time_ns = r.time_ns;
        Summary s;
        sim.summarize(s);
        o.summary = s.lines();
        return o;
    }
};

// Equal bytes, or where they first differ (the files are too long to print).
testing::AssertionResult same_bytes(const std::string &a, const std::string &b)
{
    if (a == b) return testing::AssertionSuccess();
    size_t at = std::mismatch(a.begin(), a.begin() + long(std::min(a.size(), b.size())), b.begin()).first - a.begin();
    size_t from = at < 80 ? 0 : at - 80;
    return testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at byte "
                                       << at << ":\n" << a.substr(from, 160) << "\n---\n" << b.substr(from, 160);
}

void expect_same_end(const Outputs &a, const Outputs &b)
{
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.message, b.message);
    EXPECT_EQ(a.instructions, b.instructions);
    EXPECT_EQ(a.time_ns, b.time_ns);
    EXPECT_EQ(a.card.size(), b.card.size());
    for (const auto &[path, bytes] : a.card) {
        auto it = b.card.find(path);
        if (it == b.card.end()) ADD_FAILURE() << "no card file " << path;
        else EXPECT_TRUE(same_bytes(bytes, it->second)) << path;
    }
    EXPECT_EQ(a.summary, b.summary);
}

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const std::string kDemoKeys = "0.2:0x04:0.3s,0.9:0x08:0.3s,1.6:0x01:0.3s,2.4:0x100";

void tone(const fs::path &wav, const char *synth)
{
    ASSERT_EQ(sound::shell("sox -n -r 8000 -b 16 -c 1 '" + wav.string() + "' synth " + synth), 0);
}

const std::vector<Workload> &workloads()
{
    static const std::vector<Workload> w = {
        {"the demo", "appimage", {"--max-time", "3s", "--keys", kDemoKeys}, {}},
        {"a world run", "appimage",
         {"--max-time", "3s", "--keys", kDemoKeys, "--world", std::string(MBX_EXAMPLES_DIR) + "/worlds/room.json"},
         {}},
        {"a playback in mid-stream writing the card", "audio_play", {"--max-time", "4s"},
         [](const fs::path &card, const fs::path &) {
             fs::create_directories(card / "Test");
             tone(card / "tone.wav", "0.6 sine 440");
         }},
        {"a recording in mid-stream writing the card", "audio_record", {"--max-time", "6s", "--mic", "@/mic.wav"},
         [](const fs::path &, const fs::path &dir) { tone(dir / "mic.wav", "4 sine 200-3000 vol 0.8"); }},
    };
    return w;
}

} // namespace

// Rewound twice in mid-run, each time to a moment of the history, the run
// ends as the uninterrupted one: the outputs of the dropped stretches are
// cut back, so the trace, timeline, audio and card are those of one run.
TEST(TimeTravel, RewoundRunEndsAsTheUninterruptedRun)
{
    for (const Workload &w : workloads()) {
        SCOPED_TRACE(w.what);
        Bench bench(w);
        bench.reset();
        auto plain = bench.make();
        RunResult r0 = plain->run();
        ASSERT_NE(r0.outcome, Outcome::Internal) << r0.message;
        const Outputs straight = bench.collect(*plain, r0);
        plain.reset();
        ASSERT_GT(straight.time_ns, 1000000000u);

        bench.reset();
        auto sim = bench.make({"--history", "1G", "--snapshot-every", "50ms"});
        const uint64_t end = straight.time_ns;
        // (at, back to) as fractions of the run; the second rewind goes back past the first.
        struct Jump {
            uint64_t at, to;
            bool done = false;
        } jumps[] = {{end * 45 / 100, end * 20 / 100}, {end * 85 / 100, end * 10 / 100}};
        int rewinds = 0;
        sim->at_boundary([&] {
            for (Jump &j : jumps) {
                if (j.done || sim->clock().now() < j.at) continue;
                j.done = true;
                const Moment *m = sim->history().at_or_before(j.to);
                ASSERT_NE(m, nullptr);
                ASSERT_EQ(sim->restore(*m, StateUse::Rewind), "");
                EXPECT_EQ(sim->clock().now(), m->time_ns);
                rewinds++;
            }
        });
        RunResult r = sim->run();
        EXPECT_EQ(rewinds, 2);
        EXPECT_GT(sim->history().size(), 10u);
        const Outputs again = bench.collect(*sim, r);
        expect_same_end(straight, again);
        EXPECT_TRUE(same_bytes(straight.trace, again.trace));
        EXPECT_TRUE(same_bytes(straight.timeline, again.timeline));
        EXPECT_TRUE(same_bytes(straight.audio, again.audio));
    }
}

// The first page of guest RAM that differs from the moment's, or -1.
long first_page_unlike(Sim &sim, const Moment &m)
{
    size_t i = 0;
    for (auto [host, size] : sim.machine().ram()) {
        for (size_t at = 0; at < size; at += Moment::kPage, i++) {
            if (i >= m.pages.size() || std::memcmp(host + at, m.pages[i]->data(), Moment::kPage) != 0) return long(i);
        }
    }
    return i == m.pages.size() ? -1 : long(i);
}

// Restoring compares only the pages written since the last capture or
// restore, so every writer must be seen: device models and a debugger
// writing memory, and the guest's own stores, also into pages it had
// touched before the moment. Each restore must give the moment's bytes.
TEST(TimeTravel, ARestorePutsBackEveryPageWrittenSinceTheMoment)
{
    TempDir dir;
    auto sim = simtest::make_sim("appimage", dir / "card", {"--max-time", "1s"});
    const Moment loaded = sim->capture();
    const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t device_page = kArenaBase + 0x2000, debugger_page = kStackTop - 0x1000;
    sim->memory().write(device_page, junk, sizeof junk);
    const Moment written = sim->capture(&loaded);
    ASSERT_TRUE(sim->memory().poke(debugger_page, junk, sizeof junk));
    ASSERT_EQ(sim->restore(loaded, StateUse::Rewind), "");
    EXPECT_EQ(first_page_unlike(*sim, loaded), -1);
    ASSERT_EQ(sim->restore(written, StateUse::Rewind), "");
    EXPECT_EQ(first_page_unlike(*sim, written), -1);
    ASSERT_EQ(sim->restore(loaded, StateUse::Rewind), "");
    EXPECT_EQ(first_page_unlike(*sim, loaded), -1);

    // Mid-run: the guest has run (its pages are in the emulator's TLB) before the moment and after it.
    std::optional<Moment> early;
    bool checked = false;
    sim->at_boundary([&] {
        const uint64_t now = sim->clock().now();
        if (!early && now >= 200000000 && sim->capturable()) early = sim->capture();
        if (early && !checked && now >= 600000000) {
            checked = true;
            ASSERT_GT(first_page_unlike(*sim, *early), -1) << "the run wrote nothing since the moment";
            ASSERT_EQ(sim->restore(*early, StateUse::Rewind), "");
            EXPECT_EQ(first_page_unlike(*sim, *early), -1);
        }
    });
    RunResult r = sim->run();
    EXPECT_NE(r.outcome, Outcome::Internal) << r.message;
    EXPECT_TRUE(checked);
}

// A moment taken for a file and resumed by a fresh simulator on an empty
// card folder: the card is put back whole, the run ends as the uninterrupted
// one, and what it writes from that moment on is the rest of the trace and
// of the timeline.
// A moment in memory shares the remote's screen with the moments before
// it while the screen stays the same: each must still give back its own.
TEST(TimeTravel, EachMomentGivesBackItsOwnRemoteScreen)
{
    TempDir dir;
    auto sim = simtest::make_sim("appimage", dir.path / "card",
                                 {"--max-time", "3s", "--keys", kDemoKeys, "--history", "1G", "--snapshot-every", "50ms"});
    auto screen = [&] { return sim->device<Remote>().model().screen().picture().rgb; };
    std::vector<std::pair<size_t, std::vector<uint8_t>>> seen; // a moment, and the screen it was taken with
    sim->at_boundary([&] {
        const History &h = sim->history();
        if (h.empty() || (!seen.empty() && seen.back().first == h.size() - 1)) return;
        if (h.latest()->instructions == sim->machine().instructions()) seen.emplace_back(h.size() - 1, screen());
    });
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::TimeBudget) << r.message;
    ASSERT_GT(seen.size(), 20u);
    size_t changes = 0;
    for (size_t i = 1; i < seen.size(); i++) changes += seen[i].second != seen[i - 1].second;
    ASSERT_GE(changes, 1u) << "the demo's screen must change in the run for this to show anything";
    // Latest first, then back and forth: each restore starts from another screen.
    for (size_t k = 0; k < seen.size(); k++) {
        const auto &[index, pixels] = seen[k % 2 ? k / 2 : seen.size() - 1 - k / 2];
        ASSERT_EQ(sim->restore(sim->history().moments()[index], StateUse::Rewind), "");
        EXPECT_TRUE(screen() == pixels) << "moment " << index;
    }
}

TEST(TimeTravel, ResumedMomentEndsAsTheUninterruptedRun)
{
    for (const Workload &w : workloads()) {
        SCOPED_TRACE(w.what);
        Bench bench(w);
        bench.reset();
        auto first = bench.make();
        std::vector<Moment> taken;
        first->at_boundary([&] {
            const uint64_t next = 250000000 * (taken.size() + 1);
            if (first->clock().now() >= next && first->capturable()) taken.push_back(first->capture(nullptr, true));
        });
        RunResult r0 = first->run();
        const Outputs straight = bench.collect(*first, r0);
        first.reset();
        ASSERT_GE(taken.size(), 3u);
        // Early, in the middle and late in the run.
        const std::vector<Moment> saved = {taken.front(), taken[taken.size() / 2], taken.back()};

        for (const Moment &m : saved) {
            SCOPED_TRACE("resumed at " + seconds_text(m.time_ns));
            bench.reset(true);
            auto sim = bench.make();
            ASSERT_EQ(sim->resume(m), "");
            RunResult r = sim->run();
            const Outputs resumed = bench.collect(*sim, r);
            expect_same_end(straight, resumed);
            EXPECT_TRUE(same_bytes(straight.trace.substr(straight.trace.size() - std::min(straight.trace.size(), resumed.trace.size())), resumed.trace));
            EXPECT_LT(resumed.trace.size(), straight.trace.size());
            EXPECT_NE(resumed.trace.find("\"kind\":\"end\""), std::string::npos);
            // The header, then the rows from that moment on.
            const std::string header = straight.timeline.substr(0, straight.timeline.find('\n') + 1);
            ASSERT_EQ(resumed.timeline.rfind(header, 0), 0u);
            EXPECT_TRUE(ends_with(straight.timeline, resumed.timeline.substr(header.size())));
        }
    }
}

namespace {

struct Ran {
    int status;
    std::string output; // standard output and error
};

Ran run_robosim(const TempDir &dir, const std::string &args)
{
    const std::string out = (dir / "output.txt").string();
    const int rc = std::system((std::string(ROBOSIM_EXE) + " " + args + " >'" + out + "' 2>&1").c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(out)};
}

} // namespace

// --save-at in one process, --resume in another: the resumed run ends as
// the first did, its trace is the rest of the first's, its card the same.
// A damaged file, a changed input and another image are refused, saying so.
TEST(TimeTravel, SavedMomentResumesInAnotherProcess)
{
    TempDir dir;
    const std::string image = simtest::arm_image("appimage");
    simtest::write_file(dir / "keys.txt", "0.2:0x04:0.3s\n0.9:0x08:0.3s\n1.6:0x01:0.3s\n2.4:0x100\n");
    auto at = [&](const char *f) { return "'" + (dir / f).string() + "'"; };
    Ran first = run_robosim(dir, image + " --max-time 3s --key-file " + at("keys.txt") + " --card " + at("card1") +
                                 " --trace " + at("trace1") + " --timeline " + at("timeline1") + " --save-at 1.2s " +
                                 at("moment"));
    ASSERT_EQ(first.status, 21) << first.output;
    ASSERT_TRUE(fs::exists(dir / "moment")) << first.output;

    Ran resumed = run_robosim(dir, "--resume " + at("moment") + " --card " + at("card2") + " --trace " + at("trace2"));
    EXPECT_EQ(resumed.status, 21) << resumed.output;
    EXPECT_EQ(first.output.substr(0, first.output.find('\n')), resumed.output.substr(0, resumed.output.find('\n')));
    const std::string t1 = read_file(dir / "trace1"), t2 = read_file(dir / "trace2");
    EXPECT_TRUE(!t2.empty() && t2.size() < t1.size() && ends_with(t1, t2));
    EXPECT_EQ(t2.find("\"kind\":\"load\""), std::string::npos) << "the resumed trace starts at the moment";
    EXPECT_EQ(card_files(dir / "card1"), card_files(dir / "card2"));

    // Refused: the card folder is not empty.
    EXPECT_EQ(run_robosim(dir, "--resume " + at("moment") + " --card " + at("card1")).status, 2);
    // The saved run's outputs are not taken over: a resumed run given none writes none.
    const std::string timeline = read_file(dir / "timeline1");
    ASSERT_FALSE(timeline.empty());
    EXPECT_EQ(run_robosim(dir, "--resume " + at("moment") + " --card " + at("card4")).status, 21);
    EXPECT_TRUE(read_file(dir / "trace1") == t1) << "the resumed run wrote the saved run's trace";
    EXPECT_EQ(read_file(dir / "timeline1"), timeline);

    const std::string good = read_file(dir / "moment");
    std::string bad = good;
    bad[bad.size() / 2] ^= 0x20;
    simtest::write_file(dir / "damaged", bad);
    simtest::write_file(dir / "cut", good.substr(0, good.size() / 3));
    simtest::write_file(dir / "other", "robosim saved moment 0\n");
    const struct {
        const char *what;
        std::string args, says;
        std::function<void()> before;
    } refusals[] = {
        {"a damaged file", "--resume " + at("damaged"), "is damaged", {}},
        {"a file cut short", "--resume " + at("cut"), "is damaged", {}},
        {"not a saved moment", "--resume " + at("other"), "is not a saved moment", {}},
        {"another image", "--resume " + at("moment") + " " + simtest::arm_image("lifecycle_app"), "another image", {}},
        {"a changed key file", "--resume " + at("moment"), "another --key-file",
         [&] { simtest::write_file(dir / "keys.txt", "0.2:0x100\n"); }},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.what);
        if (r.before) r.before();
        fs::remove_all(dir / "card3");
        Ran ran = run_robosim(dir, r.args + " --card " + at("card3"));
        EXPECT_EQ(ran.status, 2) << ran.output;
        EXPECT_NE(ran.output.find(r.says), std::string::npos) << ran.output;
        EXPECT_FALSE(fs::exists(dir / "card3")) << "a refused resume writes no card";
    }
}
