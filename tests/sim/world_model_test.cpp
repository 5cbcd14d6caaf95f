// The world on its own: the file's checks, the motion against the formulas
// of a lagged differential drive, collisions, and the camera's view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "golden.h"
#include "sim/devices/camera.h"
#include "sim/world/world_file.h"
#include "sim/world/world_motion.h"
#include "sim/world/world_view.h"

namespace {

using namespace robosim;

constexpr double kPi = 3.14159265358979323846;

// A bare floor with the robot in its middle, facing +x; extra JSON members
// may follow the floor.
// A world the test expects to parse.
WorldSetup Parsed(const std::string &json)
{
    WorldSetup w;
    EXPECT_EQ(parse_world(json, w), "");
    return w;
}

WorldSetup Floor(const std::string &extra = "", const std::string &robot = "\"lag\": 0.1")
{
    return Parsed(R"({"floor": {"size": [10, 10]}, "start": {"x": 5, "y": 5}, "robot": {)" + robot + "}" + extra + "}");
}

// Runs the motion for `seconds` in 1 ms steps with fixed commands.
void Drive(Motion &m, double seconds, double left, double right)
{
    for (int i = 0, n = int(std::lround(seconds * 1000)); i < n; i++) m.step(0.001, left, right);
}

std::string Refusal(const std::string &json)
{
    WorldSetup w;
    const std::string err = parse_world(json, w);
    return err.empty() ? "accepted" : err;
}

TEST(WorldFile, TheIssueExampleGivesItsValues)
{
    const WorldSetup w = Parsed(R"({
      "floor": {"size": [4.0, 3.0], "color": "#5a5046"}, "sky": "#96b4e0",
      "start": {"x": 0.5, "y": 1.5, "heading": 90},
      "robot": {"track_width": 0.12, "length": 0.16, "max_speed": 0.30, "full_speed_value": 100, "lag": 0.10},
      "camera": {"fov": 60, "height": 0.08},
      "walls": [{"from": [2.0, 0.0], "to": [2.0, 1.0], "color": "#808080"}],
      "markers": [{"at": [3.5, 1.5], "radius": 0.05, "height": 0.30, "color": "#d02020"}], "dark": false})");
    EXPECT_EQ(w.width, 4.0);
    EXPECT_EQ(w.depth, 3.0);
    EXPECT_EQ(w.sky, (Rgb{0x96, 0xb4, 0xe0}));
    EXPECT_DOUBLE_EQ(w.start_heading, kPi / 2);
    EXPECT_DOUBLE_EQ(w.camera.fov, kPi / 3);
    ASSERT_EQ(w.walls.size(), 5u); // four floor edges, then the wall
    EXPECT_TRUE(w.walls[0].edge && w.walls[3].edge && !w.walls[4].edge);
    EXPECT_EQ(w.walls[4].bx, 2.0);
    EXPECT_EQ(w.walls[4].by, 1.0);
    ASSERT_EQ(w.markers.size(), 1u);
    EXPECT_EQ(w.markers[0].color, (Rgb{0xd0, 0x20, 0x20}));
}

TEST(WorldFile, UnknownKeysAndBadValuesAreRefusedByName)
{
    struct Case {
        const char *json, *names;
    } cases[] = {
        {R"({"floor": {"size": [4, 3]}, "robot": {"speed": 1}})", "robot.speed: unknown key"},
        {R"({"floor": {"size": [4, 3]}, "wals": []})", "wals: unknown key"},
        {R"({"floor": {"size": [4, 3]}, "walls": [{"from": [0, 0], "to": [1, 1], "colour": "#000000"}]})",
         "walls[0].colour: unknown key"},
        {R"({"floor": {"size": [4, -3]}})", "floor.size[1]: must be above 0"},
        {R"({"floor": {"size": [4, 3]}, "sky": "#12345"})", "sky: must be a colour"},
        {R"({"floor": {"size": [4, 3]}, "markers": [{"at": [1, 1], "color": "red"}]})", "markers[0].color: must be a colour"},
        {R"({"floor": {"size": [4, 3]}, "markers": [{"at": [5, 1]}]})", "markers[0].at[0]: must be at least 0 and at most 4"},
        {R"({"floor": {"size": [4, 3]}, "walls": [{"from": [1, 1], "to": [1, 1]}]})", "walls[0].to: is the same point"},
        {R"({"floor": {"size": [4, 3]}, "robot": {"lag": "fast"}})", "robot.lag: must be a number"},
        {R"({"floor": {"size": [4, 3]}, "camera": {"fov": 180}})", "camera.fov: must be above 0 and at most 170"},
        {R"({"floor": {"size": [4, 3]}, "dark": 1})", "dark: must be true or false"},
        {R"({"floor": {"size": [4, 3]}, "walls": {}})", "walls: must be a list"},
        {R"({"sky": "#000000"})", "floor: missing"},
        {R"({"floor": {"size": [4, 3]},})", "not JSON"},
        {R"({"floor": {"size": [4, 1e999]}})", "not JSON"}, // beyond double's range
        {R"({"floor": {"size": [4, 3]}, "markers": [{"at": [1, 1], "vary": [0.5]}]})", "markers[0].vary: must be [dx, dy]"},
        {R"({"floor": {"size": [4, 3]}, "walls": [{"from": [0, 0], "to": [1, 1], "vary": [0, -1]}]})",
         "walls[0].vary[1]: must be at least 0"},
        {R"({"floor": {"size": [4, 3]}, "markers": [{"at": [1, 1], "vary": [0.5, 0.2]}]})", "accepted"},
    };
    for (const Case &c : cases) EXPECT_NE(Refusal(c.json).find(c.names), std::string::npos) << c.json << " -> " << Refusal(c.json);
}

// A key is given once, and a made-up key is shown escaped and cut short,
// whatever bytes it holds.
TEST(WorldFile, DuplicateAndHostileKeysAreRefusedAndShownSafely)
{
    const std::string floor = R"("floor": {"size": [4, 3]})";
    struct Case {
        std::string json, message;
    } cases[] = {
        {"{" + floor + R"(, "sky": "#000000", "sky": "#ffffff"})", "sky: given twice"},
        {"{" + floor + R"(, "walls": [{"from": [0, 0], "from": [1, 1], "to": [2, 2]}]})", "from: given twice"},
        {"{" + floor + R"(, "robot": {"lag": 0.1}, "robot": {}})", "robot: given twice"},
        {"{" + floor + R"(, "a\u0000b": 1})", "a\\x00b: unknown key"},
        {"{" + floor + ", \"\xe2\x80\xae\\u001b[2Jevil\": 1}", "\\xe2\\x80\\xae\\x1b[2Jevil: unknown key"},
        {"{" + floor + ", \"" + std::string(1 << 20, 'k') + "\": 1}", std::string(40, 'k') + "...: unknown key"},
    };
    for (const Case &c : cases) {
        const std::string why = Refusal(c.json);
        EXPECT_EQ(why, c.message) << c.json.substr(0, 200);
        EXPECT_LT(why.size(), 200u);
    }
    // The reader's own complaint quotes the file: escaped as well.
    const std::string bad = Refusal("{" + floor + ", \"\xe2\x80\xae\x1b\": 1}");
    EXPECT_EQ(bad.rfind("not JSON: ", 0), 0u) << bad;
    EXPECT_EQ(bad.find_first_of("\x1b\xe2"), std::string::npos) << bad;
    // Equal keys in different objects are not twice.
    EXPECT_EQ(Refusal("{" + floor + R"(, "walls": [{"from": [0, 0], "to": [1, 1]}, {"from": [1, 1], "to": [2, 2]}]})"), "accepted");
}

// ---- Motion against the formulas --------------------------------------------
//
// A track's speed after t seconds of a command from rest is
// v(t) = V (1 - e^(-t/lag)), and its distance V (t - lag (1 - e^(-t/lag))).

double Travel(double v, double lag, double t) { return v * (t - lag * (1 - std::exp(-t / lag))); }

TEST(WorldMotion, StraightLineFollowsTheLaggedSpeed)
{
    const WorldSetup w = Floor();
    Motion m(w);
    Drive(m, 2.0, 50, 50);
    EXPECT_NEAR(m.pose().x, 5 + Travel(0.15, 0.1, 2.0), 1e-9);
    EXPECT_EQ(m.pose().y, 5.0);
    EXPECT_EQ(m.pose().heading, 0.0);
    // After one time constant the speed has closed 1 - 1/e of its gap.
    Motion n(w);
    Drive(n, 0.1, 100, 100);
    EXPECT_NEAR(n.left_speed(), 0.30 * (1 - std::exp(-1.0)), 1e-12);
}

TEST(WorldMotion, SpinInPlaceTurnsByTheTrackDifference)
{
    const WorldSetup w = Floor();
    Motion m(w);
    Drive(m, 0.5, -40, 40); // left turn: heading grows
    const double turned = 2 * Travel(0.12, 0.1, 0.5) / 0.12;
    EXPECT_NEAR(m.pose().heading, turned, 1e-9);
    EXPECT_NEAR(m.pose().x, 5, 1e-12);
    EXPECT_NEAR(m.pose().y, 5, 1e-12);
}

TEST(WorldMotion, ArcWithoutLagIsACircle)
{
    const WorldSetup w = Floor("", "\"lag\": 0");
    Motion m(w);
    // Tracks at 0.06 and 0.18 m/s: 0.12 m/s forward, 1 rad/s to the left,
    // a circle of radius 0.12 m around (5, 5.12).
    Drive(m, 1.0, 20, 60);
    EXPECT_NEAR(m.pose().heading, 1.0, 1e-12);
    EXPECT_NEAR(m.pose().x, 5 + 0.12 * std::sin(1.0), 1e-12);
    EXPECT_NEAR(m.pose().y, 5.12 - 0.12 * std::cos(1.0), 1e-12);
}

TEST(WorldMotion, CommandsAreClippedToFullSpeed)
{
    const WorldSetup w = Floor("", "\"lag\": 0, \"full_speed_value\": 100, \"max_speed\": 0.3");
    struct Case {
        double command, speed;
    } cases[] = {{100, 0.3}, {99999999, 0.3}, {-2147483647, -0.3}, {50, 0.15}, {-25, -0.075}, {0, 0}};
    for (const Case &c : cases) {
        Motion m(w);
        m.step(0.001, c.command, c.command);
        EXPECT_NEAR(m.left_speed(), c.speed, 1e-15) << c.command;
        EXPECT_NEAR(m.pose().x - 5, c.speed * 0.001, 1e-15) << c.command;
    }
}

TEST(WorldMotion, TheSameStepsGiveTheSamePoseBitForBit)
{
    const WorldSetup w = Floor();
    Motion a(w), b(w);
    for (int i = 0; i < 3000; i++) {
        const double l = (i / 300) % 2 ? 70 : -30, r = (i / 450) % 2 ? 100 : 10;
        a.step(0.001, l, r);
        b.step(0.001, l, r);
    }
    EXPECT_EQ(a.pose().x, b.pose().x);
    EXPECT_EQ(a.pose().y, b.pose().y);
    EXPECT_EQ(a.pose().heading, b.pose().heading);
}

// ---- Collisions ----------------------------------------------------------------

// The footprint's corner nearest the wall at x = 5.5.
double Frontmost(const WorldSetup &w, const Motion &m)
{
    Vec c[4];
    footprint(w, m.pose(), c);
    return std::max({c[0].x, c[1].x, c[2].x, c[3].x});
}

TEST(WorldCollisions, HeadOnAndGlancingTheFootprintStopsAtTheWall)
{
    const std::string wall = R"(, "walls": [{"from": [5.5, 0], "to": [5.5, 10]}])";
    struct Case {
        const char *robot;
        double heading_deg;
    } cases[] = {
        {"\"lag\": 0.1", 0},                      // head-on at full speed
        {"\"lag\": 0.1", 80},                     // glancing: nearly along the wall
        {"\"lag\": 0, \"max_speed\": 5", 0},      // the fastest robot: 5 mm a step, in pieces
        {"\"lag\": 0, \"max_speed\": 5", 30},
    };
    for (const Case &c : cases) {
        WorldSetup w = Floor(wall, c.robot);
        w.start_heading = c.heading_deg * kPi / 180;
        Motion m(w);
        bool blocked = false;
        for (int i = 0; i < 20000 && !blocked; i++) {
            m.step(0.001, 100, 100);
            ASSERT_LT(Frontmost(w, m), 5.5) << c.robot << " at " << c.heading_deg;
            blocked = m.blocked();
        }
        ASSERT_TRUE(blocked) << c.robot << " at " << c.heading_deg;
        EXPECT_EQ(m.blocker(), "walls[0]");
        EXPECT_GT(5.5 - Frontmost(w, m), 0.0009); // stopped short: it never touches
        EXPECT_LT(5.5 - Frontmost(w, m), 0.004);  // but right against it
        // Pushing on keeps it there, in long steps or short ones; backing off frees it.
        const Pose at = m.pose();
        Drive(m, 1.0, 100, 100);
        for (int i = 0; i < 1000; i++) m.step(1e-7, 100, 100);
        EXPECT_TRUE(m.blocked());
        EXPECT_EQ(m.pose().x, at.x);
        Drive(m, 0.2, -100, -100);
        EXPECT_FALSE(m.blocked()) << c.robot << " at " << c.heading_deg << ": " << m.blocker();
        EXPECT_LT(m.pose().x, at.x);
    }
}

TEST(WorldCollisions, ASpinSweepingIntoAWallStopsAtIt)
{
    // A long thin robot turning as fast as the file allows (1000 rad/s: a
    // radian a step); its front end sweeps up towards the wall at y = 5.3.
    const WorldSetup w = Floor(R"(, "walls": [{"from": [0, 5.3], "to": [10, 5.3]}])",
                              "\"lag\": 0, \"max_speed\": 5, \"length\": 1.0, \"track_width\": 0.01");
    Motion m(w);
    for (int i = 0; i < 100 && !m.blocked(); i++) {
        m.step(0.001, -100, 100);
        Vec c[4];
        footprint(w, m.pose(), c);
        for (const Vec &v : c) ASSERT_LT(v.y, 5.3) << "step " << i;
    }
    EXPECT_TRUE(m.blocked());
    EXPECT_GT(m.pose().heading, 0.5); // it turned a good way first
}

TEST(WorldCollisions, MarkersAndFloorEdgesBlockToo)
{
    const WorldSetup w = Floor(R"(, "markers": [{"at": [7, 5], "radius": 0.1}])", "\"lag\": 0, \"max_speed\": 5");
    Motion m(w);
    Drive(m, 2.0, 100, 100);
    EXPECT_TRUE(m.blocked());
    EXPECT_EQ(m.blocker(), "markers[0]");
    EXPECT_NEAR(m.pose().x, 7 - 0.1 - 0.08, 0.004);
    // Backed off, turned a quarter to the left, and driven to the floor's edge at y = 10.
    Drive(m, 0.02, -100, -100);
    EXPECT_FALSE(m.blocked());
    const double quarter = 100 * (kPi / 2 * 0.12 / 2) / 5; // 1.57 rad/s with max_speed 5
    Drive(m, 1.0, -quarter, quarter);
    EXPECT_NEAR(m.pose().heading, kPi / 2, 1e-6);
    Drive(m, 5.0, 100, 100);
    EXPECT_TRUE(m.blocked());
    EXPECT_EQ(m.blocker(), "the floor's edge");
    EXPECT_LT(m.pose().y, 10);
}

// ---- The camera -----------------------------------------------------------------

// The view as the per-frame routine gets it: through the frame's YUV form.
Picture View(const WorldSetup &w, Pose p, bool light = false)
{
    Picture pic(kFrameWidth, kFrameHeight);
    render_view(w, p, light, pic);
    std::vector<uint8_t> frame(kFrameBytes);
    rgb_to_yuv422(pic, frame.data());
    return yuv422_to_rgb(frame.data());
}

// Mean column of the clearly red pixels, or -1.
double RedColumn(const Picture &pic)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++) {
            const uint8_t *p = pic.at(x, y);
            if (p[0] > 100 && p[0] > 2 * p[1] && p[0] > 2 * p[2]) sum += x, n++;
        }
    return n ? sum / n : -1;
}

const char *kRoom = R"({"floor": {"size": [4, 3]},
  "walls": [{"from": [2, 0], "to": [2, 1], "color": "#808080"}, {"from": [2, 1], "to": [3, 1], "color": "#4060a0"}],
  "markers": [{"at": [3.5, 1.5], "radius": 0.05, "height": 0.3, "color": "#d02020"}]})";

// Walls of every length, height and colour over a 6 m floor, some sharing
// corners, the same ones each time: a ray meets many, near and far, tall
// ones behind short ones, some across the camera's plane.
WorldSetup Crowded()
{
    WorldSetup w = Parsed(R"({"floor": {"size": [6, 6]}})");
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1 << 24);
    };
    for (int i = 0; i < 400; i++) {
        const double x = next() * 6, y = next() * 6, a = next() * 2 * kPi, len = 0.05 + next() * 0.35;
        Wall wall{x, y, std::clamp(x + len * std::cos(a), 0.0, 6.0), std::clamp(y + len * std::sin(a), 0.0, 6.0),
                  0.02 + next() * 0.5, {uint8_t(next() * 255), uint8_t(next() * 255), uint8_t(next() * 255)}, false};
        w.walls.push_back(wall);
        if (i % 5 == 0) w.walls.push_back({wall.bx, wall.by, wall.bx, std::clamp(wall.by + 0.3, 0.0, 6.0), wall.height,
                                           {200, 40, 40}, false}); // a corner
    }
    return w;
}

TEST(WorldCamera, GoldenViews)
{
    const WorldSetup room = Parsed(kRoom);
    WorldSetup dark = room;
    dark.dark = true;
    const WorldSetup crowded = Crowded();
    struct Case {
        const char *name;
        const WorldSetup &world;
        Pose pose;
        bool light;
    } cases[] = {
        {"world_marker_ahead", room, {0.5, 1.5, 0}, false},
        {"world_marker_at_edge", room, {0.5, 1.5, 28 * kPi / 180}, false},
        {"world_wall_corner", room, {1.2, 2.2, -60 * kPi / 180}, false},
        {"world_dark_light_on", dark, {1.2, 2.2, -60 * kPi / 180}, true},
        {"world_crowded_middle", crowded, {3.1, 2.9, 0.4}, false},
        {"world_crowded_corner", crowded, {0.3, 5.7, -0.8}, false},
    };
    for (const Case &c : cases) {
        const golden::Result r = golden::check(c.name, View(c.world, c.pose, c.light));
        EXPECT_TRUE(r.ok) << c.name << ": " << r.message;
    }
    // Dark with the light off: nothing at all.
    const Picture black = View(dark, {1.2, 2.2, -60 * kPi / 180}, false);
    EXPECT_EQ(black, Picture(kFrameWidth, kFrameHeight));
}

// The camera's frame is made without the picture; it must be the picture's YUV form exactly.
TEST(WorldCamera, FrameIsThePictureInYuv)
{
    WorldSetup room = Parsed(kRoom);
    for (bool dark : {false, true})
        for (int i = 0; i < 12; i++) {
            room.dark = dark;
            const Pose p{0.3 + 0.3 * i, 0.2 + 0.22 * i, i * 0.9};
            Picture pic(kFrameWidth, kFrameHeight);
            render_view(room, p, i % 2, pic);
            std::vector<uint8_t> want(kFrameBytes), got(kFrameBytes);
            rgb_to_yuv422(pic, want.data());
            render_frame(room, p, i % 2, got.data());
            ASSERT_EQ(got, want) << "pose " << i << (dark ? " dark" : "");
        }
}

TEST(WorldCamera, TurningLeftMovesTheMarkerRight)
{
    const WorldSetup room = Parsed(kRoom);
    const double ahead = RedColumn(View(room, {0.5, 1.5, 0}));
    const double left = RedColumn(View(room, {0.5, 1.5, 10 * kPi / 180}));
    const double right = RedColumn(View(room, {0.5, 1.5, -10 * kPi / 180}));
    EXPECT_NEAR(ahead, 79.5, 1.0);
    EXPECT_GT(left, ahead + 20);
    EXPECT_LT(right, ahead - 20);
    // Out of view once turned past half the field of view.
    EXPECT_EQ(RedColumn(View(room, {0.5, 1.5, 35 * kPi / 180})), -1);
}

} // namespace
