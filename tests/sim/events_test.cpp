// The event catalogue against real runs. A few short runs (the demo, a
// world, a scenario, sound, a debug print, the motors' bit set) between them
// produce every kind some consumer listens for, with every field it reads,
// and every line they write is of a catalogued kind with its kind's fields.
// A renamed field or a kind nobody produces any more fails here, not as a
// flat line in a plot.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "sim/core/events.h"
#include "sim/front/live_feed.h"
#include "sim/front/recorder.h"
#include "sim/front/scenario_check.h"
#include "sim/outputs/signals.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

// Of one kind, over every run: its lines, the fields in all of them and the
// fields in any of them.
struct Produced {
    size_t lines = 0;
    std::set<std::string> in_all, in_any;
};

// What the trace's own machinery adds to a line of any kind.
const std::set<std::string> kCommon = {"t", "kind", "count", "t_last"};

std::map<std::string, Produced> produced_by_runs()
{
    TempDir dir;
    std::filesystem::create_directories(dir / "sound");
    const std::string tone = (dir / "sound" / "tone.wav").string();
    EXPECT_EQ(std::system(("sox -n -r 8000 -b 16 -c 1 '" + tone + "' synth 2 sine 440").c_str()), 0);
    const std::string examples = MBX_EXAMPLES_DIR;
    struct Run {
        std::string name, image;
        std::vector<std::string> options;
        Outcome ends = Outcome::Exited;
    };
    const Run runs[] = {
        // The timeline's limit makes a warning.
        {"demo",
         "appimage",
         {"--keys", "0.5:0x04,8:0x100", "--timeline", (dir / "t.csv").string(), "--timeline-limit", "64"}},
        {"world",
         std::string(MBX_ARM_BUILD_DIR) + "/examples/seek_marker",
         {"--world", examples + "/worlds/room.json", "--max-time", "3s", "--frames-out", (dir / "seen").string(),
          "--frames-every", "15"},
         Outcome::TimeBudget},
        {"scenario",
         "appimage",
         {"--scenario", examples + "/../demo_app/demo.scenario", "--scenario-out", (dir / "scenario").string()}},
        {"sound played, polled rarely", "audio_play_slow", {"--card", (dir / "sound").string()}},
        {"sound without its file", "audio_play", {}},
        {"debug print", "camera_print_app", {}},
        {"motors by their bit set", "motor_bits_app", {}},
    };
    std::map<std::string, Produced> produced;
    for (const Run &run : runs) {
        const std::string name = run.name;
        const std::string trace = (dir / (std::to_string(&run - runs) + ".jsonl")).string();
        std::vector<std::string> args = {simtest::image_path(run.image), "--quiet", "--trace", trace};
        if (std::find(run.options.begin(), run.options.end(), "--card") == run.options.end()) {
            args.insert(args.end(), {"--card", (dir / ("card" + std::to_string(&run - runs))).string()});
        }
        args.insert(args.end(), run.options.begin(), run.options.end());
        const simtest::Ran ran = simtest::run_robosim(args);
        EXPECT_EQ(ran.status, int(run.ends)) << name << ": " << ran.output();
        std::istringstream lines(simtest::read_file(trace));
        for (std::string line; std::getline(lines, line);) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_object() || !j.contains("kind")) {
                ADD_FAILURE() << name << ": a line that is no event: " << line;
                continue;
            }
            std::set<std::string> fields;
            for (const auto &[key, value] : j.items()) fields.insert(key);
            Produced &p = produced[j["kind"].get<std::string>()];
            if (p.lines++ == 0) p.in_all = fields;
            std::erase_if(p.in_all, [&](const std::string &f) { return !fields.count(f); });
            p.in_any.insert(fields.begin(), fields.end());
        }
    }
    return produced;
}

const std::map<std::string, Produced> &produced()
{
    static const std::map<std::string, Produced> p = produced_by_runs();
    return p;
}

} // namespace

TEST(EventCatalogue, EveryKindAConsumerListensForIsProducedWithTheFieldsItReads)
{
    // The consumers of the simulator's own wings; the test's reference keeps each linked.
    for (const events::Listener *l :
         {&Signals::listener(), &ScenarioCheck::listener(), &LiveFeed::listener(), &Recorder::listener()}) {
        EXPECT_NE(std::find(events::listeners().begin(), events::listeners().end(), l), events::listeners().end());
    }
    const std::map<std::string, Produced> &runs = produced();
    for (const events::Listener *l : events::listeners()) {
        SCOPED_TRACE(std::string(l->name()));
        for (const events::Reads &r : l->reads()) {
            const auto it = runs.find(std::string(r.kind));
            if (it == runs.end()) {
                ADD_FAILURE() << l->name() << " listens for \"" << r.kind << "\", which none of the runs produced";
                continue;
            }
            for (const events::Field &f : r.fields) {
                EXPECT_TRUE(f.always) << l->name() << " reads \"" << f.name << "\" of \"" << r.kind
                                      << "\", which only some of its lines carry";
                EXPECT_TRUE(it->second.in_all.count(std::string(f.name)))
                    << l->name() << " reads \"" << f.name << "\" of \"" << r.kind << "\"; of its " << it->second.lines
                    << " lines, some lack it";
            }
        }
    }
}

TEST(EventCatalogue, EveryLineIsOfACataloguedKindWithItsKindsFields)
{
    for (const auto &[kind, p] : produced()) {
        SCOPED_TRACE(kind);
        const events::Kind *k = events::find(kind);
        if (!k) {
            ADD_FAILURE() << "the runs produced \"" << kind << "\", which the catalogue does not name";
            continue;
        }
        std::set<std::string> declared = kCommon;
        for (const events::Field &f : k->fields) {
            declared.insert(std::string(f.name));
            if (f.always) {
                EXPECT_TRUE(p.in_all.count(std::string(f.name))) << "\"" << f.name << "\" is missing from some lines";
            }
        }
        for (const std::string &f : p.in_any)
            EXPECT_TRUE(declared.count(f)) << "a line carries \"" << f << "\", undeclared";
        for (const char *own : {"t", "kind"}) EXPECT_TRUE(p.in_all.count(own));
    }
}

// Reading through a listener: a field its line lacks, of another type, or
// not declared stops the process with the reason; none reads as a default.
TEST(EventCatalogue, AFieldMissingOrUndeclaredIsAnErrorNotADefault)
{
    using events::Motor, events::Warning;
    const events::Listener reader("a test", {events::reads(Motor::left), events::reads(Warning::message)});
    const std::string motor = R"({"t":0.1,"kind":"motor","left":-7,"right":3})";
    EXPECT_EQ(reader.read(Motor::name, motor).get(Motor::left), -7);
    // Guest text that is not UTF-8 reads as '?', the rest of the event intact.
    EXPECT_EQ(reader.read(Warning::name, "{\"kind\":\"warning\",\"message\":\"caf\xe9\"}").get(Warning::message),
              "caf?");

    const struct {
        const char *what;
        std::function<void()> read;
        const char *error;
    } cases[] = {
        {"missing", [&] { reader.read(Motor::name, R"({"kind":"motor","right":3})").get(Motor::left); },
         "\"left\" of a \"motor\" event is missing"},
        {"of another type", [&] { reader.read(Motor::name, R"({"kind":"motor","left":"7"})").get(Motor::left); },
         "is not of its type"},
        {"undeclared", [&] { reader.read(Motor::name, motor).get(Motor::right); }, "its listener does not declare it"},
        {"not JSON", [&] { reader.read(Motor::name, "{\"kind\":").get(Motor::left); }, "is missing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.read(), c.error);
    }
}
