// The world in the simulator: the images' motor calls move the robot, the
// current readings show a blocked track, the outputs carry the pose, and
// the seek example finds its marker by what its camera sees.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "sim/core/clock.h"
#include "sim/core/picture.h"
#include "sim/world/world.h"
#include "sim_fixture.h"

namespace {

using namespace robosim;
using simtest::TempDir;

const std::string kWorlds = std::string(MBX_EXAMPLES_DIR) + "/worlds/";
const std::string kSeekImage = std::string(MBX_ARM_BUILD_DIR) + "/examples/seek_marker";

std::vector<std::vector<std::string>> Csv(const std::string &text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        rows.emplace_back();
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) rows.back().push_back(cell);
    }
    return rows;
}

// A world in a file of the temporary folder.
std::string WorldFile(const TempDir &dir, const std::string &json)
{
    const std::string path = (dir / "world.json").string();
    simtest::write_file(path, json);
    return path;
}

TEST(WorldInSim, DrivenTrackAgainstAWallReadsTheStallCurrent)
{
    TempDir dir;
    const std::string world = WorldFile(dir, R"({"floor": {"size": [2, 2]}, "start": {"x": 0.5, "y": 1},
        "walls": [{"from": [0.8, 0], "to": [0.8, 2]}]})");
    auto sim = simtest::make_sim("appimage", dir.path, {"--world", world, "--stall-current", "777"});
    auto current = [&](const char *side) { return sim->call(side).r0; };
    ASSERT_TRUE(sim->call("OpenMotors").returned());
    ASSERT_TRUE(sim->call("SetMotors", {100, 100}).returned());
    sim->clock().advance_to(200000000);
    EXPECT_EQ(current("GetLeftMotorCurrent"), 120u); // running free
    sim->clock().advance_to(2000000000);
    EXPECT_EQ(current("GetLeftMotorCurrent"), 777u); // against the wall at x 0.8
    EXPECT_EQ(current("GetRightMotorCurrent"), 777u);
    const World &w = sim->device<World>();
    EXPECT_NEAR(w.pose().x, 0.8 - 0.08, 0.004);
    EXPECT_EQ(w.collisions(), 1u);
    // Only the driven track stalls; a stopped one reads nothing.
    ASSERT_TRUE(sim->call("SetMotors", {0, 100}).returned());
    sim->clock().advance_to(2500000000);
    EXPECT_EQ(current("GetLeftMotorCurrent"), 0u);
    EXPECT_EQ(current("GetRightMotorCurrent"), 777u);
    ASSERT_TRUE(sim->call("SetMotors", {uint32_t(-100), uint32_t(-100)}).returned());
    sim->clock().advance_to(3500000000);
    EXPECT_EQ(current("GetRightMotorCurrent"), 120u);
}

TEST(WorldInSim, WorldSettingsThatCannotWorkRefuseTheRun)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> options;
        const char *message;
    } cases[] = {
        {{"--world", WorldFile(dir, R"({"floor": {"size": [2, 2]}, "robot": {"mass": 1}})")}, "robot.mass: unknown key"},
        {{"--world", (dir / "none.json").string()}, "cannot read"},
        {{"--world-png", (dir / "map.png").string()}, "--world-png needs --world"},
        {{"--camera", "world"}, "--camera world: no world is loaded"},
    };
    for (const Case &c : cases) {
        const simtest::Refusal r = simtest::refusal("appimage", dir.path, c.options);
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
        EXPECT_EQ(r.kind, Outcome::Usage); // refused at load, not by the command line
    }
    // A start whose footprint overlaps a wall names the wall.
    EXPECT_NE(simtest::refusal("appimage", dir.path,
                               {"--world", WorldFile(dir, R"({"floor": {"size": [2, 2]}, "start": {"x": 1, "y": 1},
                                 "walls": [{"from": [1.05, 0], "to": [1.05, 2]}]})")})
                  .error.find("overlaps walls[0]"),
              std::string::npos);
}

// The seek example in its world, run twice: it must find the marker, stop
// near it without touching, and do exactly the same both times.
struct SeekRun {
    TempDir dir;
    RunResult result;
    std::string timeline, trace;
    Pose pose;
    uint64_t collisions = 0;
    Picture map;

    SeekRun()
    {
        const std::string csv = (dir / "timeline.csv").string(), jsonl = (dir / "trace.jsonl").string();
        auto sim = simtest::make_sim(kSeekImage, dir / "card",
                                     {"--world", kWorlds + "seek.json", "--timeline", csv, "--trace", jsonl,
                                      "--max-time", "40s", "--world-png", (dir / "map.png").string()});
        result = sim->run();
        pose = sim->device<World>().pose();
        collisions = sim->device<World>().collisions();
        timeline = simtest::read_file(csv);
        trace = simtest::read_file(jsonl);
        map = read_png((dir / "map.png").string());
    }
};

TEST(WorldInSim, SeekExampleStopsNearTheMarkerWithoutTouchingIt)
{
    SeekRun run;
    ASSERT_EQ(run.result.outcome, Outcome::Exited) << run.result.message;
    const auto rows = Csv(run.timeline);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"time_s", "event", "left", "right", "ir", "x", "y", "heading"}));
    // The last row is the end of the run: stopped, and where the robot came to rest.
    const auto &end = rows.back();
    ASSERT_EQ(end.size(), 8u);
    EXPECT_EQ(end[1], "end");
    EXPECT_EQ(end[2], "0");
    EXPECT_EQ(end[3], "0");
    const double x = std::stod(end[5]), y = std::stod(end[6]);
    const double to_marker = std::hypot(x - 2.3, y - 0.8); // the marker of seek.json
    EXPECT_LT(to_marker, 0.3);
    EXPECT_GT(to_marker, 0.08 + 0.05 + 0.01); // half the robot's length and the marker's radius, and a gap
    EXPECT_EQ(run.collisions, 0u);
    EXPECT_LT(std::stod(end[0]), 40.0);
    // It turned from its start heading (90) to face the marker.
    const double bearing = std::atan2(0.8 - y, 2.3 - x) * 180 / 3.14159265358979323846;
    EXPECT_NEAR(std::stod(end[7]), bearing, 10);
    EXPECT_NE(run.trace.find("\"cause\":\"motor\""), std::string::npos);

    // The map: 3 m a side at 800 pixels, +y up; the marker in its colour,
    // the path through the start, the footprint where the robot stopped.
    ASSERT_EQ(run.map.width, 800);
    ASSERT_EQ(run.map.height, 800);
    auto at = [&](double mx, double my) {
        const uint8_t *p = run.map.at(int(mx * 800 / 3), int((3 - my) * 800 / 3));
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(2.3, 0.8), (std::vector<int>{0xd0, 0x20, 0x20}));
    EXPECT_EQ(at(0.6, 2.2), (std::vector<int>{255, 220, 0}));
    Vec corners[4];
    footprint(parse_world(simtest::read_file(kWorlds + "seek.json")), run.pose, corners);
    EXPECT_EQ(at((corners[2].x + corners[3].x) / 2, (corners[2].y + corners[3].y) / 2), (std::vector<int>{255, 255, 255}));
}

TEST(WorldInSim, PoseEventsComeAtLeastEvery100msAndRunsRepeatExactly)
{
    SeekRun a, b;
    EXPECT_EQ(a.timeline, b.timeline);
    EXPECT_EQ(a.trace, b.trace);
    double last = 0;
    int poses = 0;
    std::istringstream in(a.trace);
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"kind\":\"pose\"") == std::string::npos) continue;
        const double t = std::stod(line.substr(5));
        EXPECT_LE(t - last, 0.1 + 1e-6) << line;
        last = t;
        poses++;
    }
    EXPECT_GT(poses, 100);
    EXPECT_GT(a.result.time_ns, uint64_t(last * 1e9) - 100000000);
}

} // namespace
