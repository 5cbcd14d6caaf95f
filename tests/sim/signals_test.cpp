// The run's signals: the picture of the demo's run against its golden
// picture, and the value-change dump read back by the signal viewer's own
// converter and checked against the motors-and-light timeline.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "sim/core/picture.h"
#include "sim/devices/remote_font.h"
#include "sim/outputs/plot.h"
#include "sim/outputs/signals.h"
#include "sim_fixture.h"
#include "tests/golden/golden.h"

using namespace robosim;
using simtest::TempDir;

namespace {

const std::string kDemoKeys = "0.5:0x04, 8:0x100:hold";

// The values a dump gives each variable, by name, as changes over time.
struct Dump {
    std::map<std::string, std::vector<std::pair<uint64_t, int64_t>>> values;
    std::string error;
    int64_t at(const std::string &name, uint64_t t) const
    {
        int64_t v = 0;
        for (const auto &[ct, cv] : values.at(name)) {
            if (ct > t) break;
            v = cv;
        }
        return v;
    }
};

// Reads the subset of the format robosim writes: $var lines, #time, scalar
// and b-vector changes; integers are two's complement in their width.
Dump read_vcd(const std::string &text)
{
    Dump d;
    std::map<std::string, std::pair<std::string, int>> vars; // id -> name, width
    std::map<std::string, bool> is_signed;
    std::istringstream in(text);
    std::string tok;
    uint64_t t = 0;
    while (in >> tok) {
        if (tok == "$var") {
            std::string type, id, name, end;
            int width;
            in >> type >> width >> id >> name >> end;
            vars[id] = {name, width};
            is_signed[id] = type == "integer";
            d.values[name];
        } else if (tok[0] == '#') {
            t = std::stoull(tok.substr(1));
        } else if (tok[0] == 'b') {
            std::string id;
            in >> id;
            uint64_t u = std::stoull(tok.substr(1), nullptr, 2);
            const int w = vars.at(id).second;
            int64_t v = int64_t(u);
            if (is_signed[id] && w < 64 && (u >> (w - 1) & 1)) v = int64_t(u) - (int64_t(1) << w);
            d.values[vars.at(id).first].emplace_back(t, v);
        } else if ((tok[0] == '0' || tok[0] == '1') && vars.count(tok.substr(1))) {
            d.values[vars.at(tok.substr(1)).first].emplace_back(t, tok[0] - '0');
        }
    }
    return d;
}

uint64_t ns_of(const std::string &seconds)
{
    size_t dot = seconds.find('.');
    return std::stoull(seconds.substr(0, dot)) * 1000000000ull + std::stoull(seconds.substr(dot + 1));
}

} // namespace

TEST(SignalsTest, DemoPlotMatchesItsGoldenPicture)
{
    TempDir dir;
    auto sim = simtest::make_sim("appimage", dir / "card", {"--keys", kDemoKeys, "--plot", (dir / "run.png").string()});
    ASSERT_EQ(sim->run().outcome, Outcome::Exited);
    const golden::Result g = golden::check("demo_plot", read_png((dir / "run.png").string()));
    EXPECT_TRUE(g.ok) << g.message;
}

TEST(SignalsTest, DumpAgreesWithTheTimelineAndTheViewerReadsIt)
{
    TempDir dir;
    const std::string vcd = (dir / "run.vcd").string();
    auto sim = simtest::make_sim("appimage", dir / "card",
                                 {"--keys", kDemoKeys, "--vcd", vcd, "--timeline", (dir / "timeline.csv").string()});
    ASSERT_EQ(sim->run().outcome, Outcome::Exited);

    const Dump d = read_vcd(simtest::read_file(vcd));
    std::istringstream rows(simtest::read_file(dir / "timeline.csv"));
    std::string row;
    std::getline(rows, row); // the header
    int checked = 0, negative = 0;
    while (std::getline(rows, row)) {
        std::vector<std::string> f;
        std::istringstream cells(row);
        for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
        ASSERT_EQ(f.size(), 5u) << row;
        const uint64_t t = ns_of(f[0]);
        EXPECT_EQ(d.at("motor_left", t), std::stoll(f[2])) << row;
        EXPECT_EQ(d.at("motor_right", t), std::stoll(f[3])) << row;
        EXPECT_EQ(d.at("light", t), std::stoll(f[4])) << row;
        negative += std::stoll(f[2]) < 0;
        checked++;
    }
    EXPECT_GT(checked, 100);
    EXPECT_GT(negative, 0) << "the demo drives backwards too";
    // The keys held as given: 0x04 for its 200 ms from 0.5 s, the stop key from 8 s.
    EXPECT_EQ(d.at("keys", 600000000), 0x04);
    EXPECT_EQ(d.at("keys", 800000000), 0);
    EXPECT_EQ(d.at("frames_sent", 600000000), 1);
    EXPECT_EQ(d.at("frames_acked", 600000000), 1);

    const std::string fst = (dir / "run.fst").string();
    const std::string cmd = std::string(VCD2FST) + " " + vcd + " " + fst + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_TRUE(std::filesystem::exists(fst));
}

// A long run's timeline and dump stop at their limits, as the trace does:
// whole rows and whole time steps, still readable, and the run says so.
TEST(SignalsTest, TimelineAndDumpStopAtTheirLimits)
{
    TempDir dir;
    const std::string vcd = (dir / "run.vcd").string(), csv = (dir / "timeline.csv").string();
    auto sim = simtest::make_sim("appimage", dir / "card",
                                 {"--keys", kDemoKeys, "--vcd", vcd, "--vcd-limit", "1k", "--timeline", csv,
                                  "--timeline-limit", "2k"});
    ASSERT_EQ(sim->run().outcome, Outcome::Exited);

    const std::string rows = simtest::read_file(csv);
    EXPECT_LE(rows.size(), 2048u);
    EXPECT_GT(rows.size(), 1500u) << "it stops near its limit, not at the start";
    ASSERT_EQ(rows.back(), '\n') << "a whole last row";
    std::istringstream in(rows);
    for (std::string row; std::getline(in, row);) EXPECT_EQ(std::count(row.begin(), row.end(), ','), 4) << row;

    const std::string dump = simtest::read_file(vcd);
    EXPECT_LE(dump.size(), 1024u + 200u); // and the closing comment
    EXPECT_NE(dump.find("$comment the dump reached its limit of 1024 bytes"), std::string::npos);
    const Dump d = read_vcd(dump.substr(0, dump.find("$comment"))); // this reader takes no comments
    EXPECT_EQ(d.at("motor_left", 600000000), 99999999) << "the steps before the cut are kept";

    const std::string fst = (dir / "run.fst").string();
    const std::string cmd = std::string(VCD2FST) + " " + vcd + " " + fst + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "a viewer still reads the cut dump";

    std::string said;
    for (const std::string &w : sim->warnings()) said += w + "\n";
    EXPECT_NE(said.find("(--timeline-limit)"), std::string::npos) << said;
    EXPECT_NE(said.find("(--vcd-limit)"), std::string::npos) << said;
}

TEST(SignalsTest, AnEventWithBytesThatAreNotUtf8StillCounts)
{
    // A guest's file name in Latin-1 reaches a warning's message as it is.
    Signals s;
    s.on_event(5, "warning", "{\"t\":0.000000005,\"kind\":\"warning\",\"source\":\"card\",\"message\":\"caf\xe9\"}");
    s.on_event(9, "motor", "{\"t\":0.000000009,\"kind\":\"motor\",\"left\":-7,\"right\":3}");
    EXPECT_EQ(s.warnings.at(5), 1);
    EXPECT_EQ(s.left.at(9), -7);
    EXPECT_EQ(s.right.at(8), 0);
}

// The plot draws every frame's routine cost, a steady one too, and an
// audio half's level from the half's start (its event comes at its end).
TEST(SignalsTest, EveryFramesCostAndEachHalfsLevelFromItsStart)
{
    auto frames = [](int n) {
        Signals s;
        for (int i = 1; i <= n; i++) {
            const uint64_t t = uint64_t(i) * 100000000;
            s.on_event(t, "video_frame", "{\"kind\":\"video_frame\",\"frame\":" + std::to_string(i) + ",\"instructions\":192000}");
        }
        s.on_event(2000000000, "end", "{\"kind\":\"end\"}");
        return s;
    };
    const Signals steady = frames(10), one = frames(1);
    EXPECT_EQ(steady.routine.changes.size(), 1u); // the dump: changes only
    EXPECT_EQ(steady.routine_frames.size(), 10u);
    const PsfFont font = PsfFont::load(default_remote_font_path());
    EXPECT_FALSE(plot_picture(steady, font) == plot_picture(one, font)) << "the steady frames after the first are drawn";

    Signals audio;
    audio.on_event(100000000, "audio_start", "{\"kind\":\"audio_start\"}");
    audio.on_event(356000000, "audio_level", "{\"kind\":\"audio_level\",\"half\":1,\"peak\":9000}");
    audio.on_event(612000000, "audio_level", "{\"kind\":\"audio_level\",\"half\":2,\"peak\":3000}");
    audio.on_event(700000000, "audio_stop", "{\"kind\":\"audio_stop\"}");
    EXPECT_EQ(audio.audio.at(99999999), 0);
    EXPECT_EQ(audio.audio.at(100000000), 9000);
    EXPECT_EQ(audio.audio.at(356000000), 3000);
    EXPECT_EQ(audio.audio.at(700000000), 0);
}
