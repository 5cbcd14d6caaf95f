// The camera's walk over the grid of walls against trying every wall in
// every column: the same pixels, bit for bit, at the places where a walk cut
// short, a cell missed or a column closed too early would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/devices/camera.h"
#include "sim/world/wall_grid.h"
#include "sim/world/world_file.h"
#include "sim/world/world_view.h"

namespace world_view_test {

using namespace robosim;

constexpr double kHalfTurn = 3.14159265358979323846;

// The view as it was made before walls were indexed: every wall and every
// marker tried in every column, the hits sorted farthest first and painted
// in that order.
Picture EveryWall(const WorldSetup &w, const Pose &pose, bool light, int width = kFrameWidth,
                  int height = kFrameHeight)
{
    struct Hit {
        double t, height;
        Rgb color;
        double facing;
    };
    const double focal = (width / 2.0) / std::tan(w.camera.fov / 2), cam = w.camera.height;
    const double fx = std::cos(pose.heading), fy = std::sin(pose.heading);
    auto scaled = [](uint8_t c, double f) { return uint8_t(std::min(255.0, c * f + 0.5)); };
    auto lit = [&](Rgb c, double t, double facing) -> Rgb {
        if (w.dark) {
            const uint8_t g = light ? scaled(255, 1 / (1 + (t / 0.5) * (t / 0.5))) : 0;
            return {g, g, g};
        }
        const double f = 1 / (1 + t / 3.0) * facing;
        return {scaled(c.r, f), scaled(c.g, f), scaled(c.b, f)};
    };
    Picture pic(width, height);
    for (int x = 0; x < width; x++) {
        const double u = (x + 0.5 - width / 2.0) / focal;
        const double dx = fx + fy * u, dy = fy - fx * u, dlen = std::hypot(dx, dy);
        std::vector<Hit> hits;
        for (const Wall &wall : w.walls) {
            const double ex = wall.bx - wall.ax, ey = wall.by - wall.ay;
            const double den = dx * ey - dy * ex;
            if (den == 0) continue;
            const double ox = wall.ax - pose.x, oy = wall.ay - pose.y;
            const double t = (ox * ey - oy * ex) / den, s = (ox * dy - oy * dx) / den;
            if (t <= 1e-6 || s < 0 || s > 1) continue;
            hits.push_back({t, wall.height, wall.color, std::fabs(den) / (dlen * std::hypot(ex, ey))});
        }
        for (const Marker &m : w.markers) {
            const double ox = pose.x - m.x, oy = pose.y - m.y;
            const double a = dx * dx + dy * dy, b = ox * dx + oy * dy, c = ox * ox + oy * oy - m.radius * m.radius;
            const double disc = b * b - a * c;
            if (disc < 0) continue;
            const double t = (-b - std::sqrt(disc)) / a;
            if (t <= 1e-6) continue;
            const double nx = (ox + t * dx) / m.radius, ny = (oy + t * dy) / m.radius;
            hits.push_back({t, m.height, m.color, std::fabs(nx * dx + ny * dy) / dlen});
        }
        std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.t > b.t; });
        std::vector<Rgb> rows(static_cast<size_t>(height));
        for (int y = 0; y < height; y++) {
            const double slope = (height / 2.0 - (y + 0.5)) / focal;
            if (slope < 0) rows[size_t(y)] = lit(w.floor_color, cam / -slope, 1);
            else if (!w.dark) rows[size_t(y)] = w.sky;
        }
        for (const Hit &h : hits) {
            const int top = std::max(0, int(std::ceil(height / 2.0 - 0.5 - focal * (h.height - cam) / h.t)));
            const int bottom = std::min(height - 1, int(std::floor(height / 2.0 - 0.5 + focal * cam / h.t)));
            if (top <= bottom) std::fill(rows.begin() + top, rows.begin() + bottom + 1, lit(h.color, h.t, 0.6 + 0.4 * h.facing));
        }
        for (int y = 0; y < height; y++) {
            uint8_t *p = pic.at(x, y);
            p[0] = rows[size_t(y)].r, p[1] = rows[size_t(y)].g, p[2] = rows[size_t(y)].b;
        }
    }
    return pic;
}

// A floor of `size` metres with its edges and `count` walls of every length
// (some much longer than a cell), height (some below the camera, some far
// above it) and colour, every fifth with a second wall from its end (a
// corner); the same ones for the same seed.
WorldSetup Scattered(uint32_t seed, int count, double size = 6)
{
    WorldSetup w;
    w.width = w.depth = size;
    const double corners[5][2] = {{0, 0}, {size, 0}, {size, size}, {0, size}, {0, 0}};
    for (int i = 0; i < 4; i++)
        w.walls.push_back({corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1], 0.25, {160, 160, 160}, true});
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1 << 24);
    };
    auto inside = [&](double v) { return std::clamp(v, 0.0, size); };
    for (int i = 0; i < count; i++) {
        const double x = next() * size, y = next() * size, a = next() * 2 * kHalfTurn;
        const double len = i % 37 == 0 ? 2 + next() * 3 : 0.05 + next() * 0.4;
        const double height = i % 23 == 0 ? 1 + next() : 0.02 + next() * 0.5;
        const Rgb color{uint8_t(next() * 255), uint8_t(next() * 255), uint8_t(next() * 255)};
        const Wall wall{x, y, inside(x + len * std::cos(a)), inside(y + len * std::sin(a)), height, color, false};
        w.walls.push_back(wall);
        if (i % 5 == 0) w.walls.push_back({wall.bx, wall.by, wall.bx, inside(wall.by + 0.3), height, {200, 40, 40}, false});
    }
    return w;
}

// The walk's view and the straightforward one, as pictures and as the
// camera's frames; one WorldView for all of a world's poses, as a run keeps.
void ExpectSame(const WorldSetup &w, WorldView &view, const Pose &p, bool light, const std::string &what)
{
    const Picture want = EveryWall(w, p, light);
    Picture got(kFrameWidth, kFrameHeight);
    view.render(p, light, got);
    ASSERT_EQ(got, want) << what;
    std::vector<uint8_t> want_frame(kFrameBytes), got_frame(kFrameBytes);
    rgb_to_yuv422(want, want_frame.data());
    view.frame(p, light, got_frame.data());
    ASSERT_EQ(got_frame, want_frame) << what << " (frame)";
}

std::string Named(const std::string &world, const Pose &p)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s, pose (%.17g, %.17g, %.17g)", world.c_str(), p.x, p.y, p.heading);
    return buf;
}

TEST(WorldViewWalk, ScatteredWorldsFromManyPosesAreAsEveryWallTried)
{
    struct Case {
        const char *name;
        WorldSetup world;
    } cases[] = {
        {"sparse", Scattered(3, 12)},
        {"crowded", Scattered(7, 400)},
        {"crowded, every wall as tall", [] {
             WorldSetup w = Scattered(5, 400);
             for (Wall &wall : w.walls) wall.height = 0.25;
             return w;
         }()},
        {"crowded, camera high", [] {
             WorldSetup w = Scattered(11, 300);
             w.camera.height = 0.3;
             return w;
         }()},
        {"crowded, wide field, markers", [] {
             WorldSetup w = Scattered(19, 300, 8);
             w.camera.fov = 120 * kHalfTurn / 180;
             w.markers = {{2, 2, 0.1, 0.3, {210, 30, 30}}, {5, 5.5, 0.3, 1.5, {30, 200, 30}}, {7, 1, 0.05, 0.02, {20, 20, 220}}};
             return w;
         }()},
        {"crowded, dark", [] {
             WorldSetup w = Scattered(23, 300);
             w.dark = true;
             return w;
         }()},
    };
    for (Case &c : cases) {
        WorldView view(c.world);
        uint32_t seed = 99;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return double(seed >> 8) / double(1 << 24);
        };
        for (int i = 0; i < 30; i++) {
            const Pose p{0.05 + next() * (c.world.width - 0.1), 0.05 + next() * (c.world.depth - 0.1),
                         (next() - 0.5) * 2 * kHalfTurn};
            ExpectSame(c.world, view, p, i % 2 == 1, Named(c.name, p));
        }
    }
}

// Poses on the grid's lines and corners, looking along them and across;
// walls lying on the lines, along a ray (seen edge-on), through the camera
// and reaching behind it; poses off the grid, near and very far.
TEST(WorldViewWalk, AtCellBordersEdgeOnBehindAndOffTheGrid)
{
    WorldSetup w = Scattered(31, 600);
    const WallGrid grid(w.walls);
    ASSERT_GT(grid.columns(), 8);
    ASSERT_GT(grid.rows(), 8);
    const double c = grid.cell();
    auto gx = [&](double i) { return grid.x0() + i * c; };
    auto gy = [&](double j) { return grid.y0() + j * c; };
    // Walls moved onto the grid's lines: the grid over the same extent and count stays the same.
    w.walls[10] = {gx(3), gy(1), gx(3), gy(6), 0.4, {250, 250, 0}, false};
    w.walls[11] = {gx(1), gy(5), gx(7), gy(5), 0.6, {0, 250, 250}, false};
    w.walls[12] = {gx(4), gy(4), gx(4) + c / 2, gy(4), 0.3, {250, 0, 250}, false};
    w.walls[13] = {gx(2), gy(2), gx(5), gy(5), 0.2, {10, 250, 10}, false}; // through cell corners
    // The same wall twice in two colours: equal distances, painted as trying every wall paints them.
    w.walls[14] = {gx(6.5), gy(2), gx(6.5), gy(3), 0.35, {255, 0, 0}, false};
    w.walls[15] = w.walls[14];
    w.walls[15].color = {0, 0, 255};
    const WallGrid same(w.walls);
    ASSERT_EQ(same.cell(), c);
    ASSERT_EQ(same.x0(), grid.x0());

    WorldView view(w);
    const double q = kHalfTurn / 2;
    const Pose poses[] = {
        {gx(3), gy(3), 0},     {gx(3), gy(3), q},      {gx(3), gy(3), -q},         {gx(3), gy(3), 2 * q},
        {gx(3), gy(3), q / 2}, {gx(4), gy(2.5), q},    {gx(2.5), gy(5), 0},        {gx(3), gy(1), q},
        {gx(3), gy(0.5), q},   {gx(1), gy(5), 0},      {gx(8), gy(5), 2 * q},      {gx(4) + c / 4, gy(4), 0},
        {gx(3.5), gy(3.5), 0.25 * q}, {gx(1), gy(1), q / 2}, {gx(6.5), gy(4), -q}, {gx(6.5), gy(1), q},
        {gx(5.5), gy(2.5), 0}, {gx(7.5), gy(2.5), 2 * q},
        // Off the grid: beside it, looking in and out, and far away.
        {-2, 3, 0}, {-2, 3, 2 * q}, {3, w.depth + 1.5, -q}, {-1, -1, q / 2}, {1e7, 1e7, -1.5 * q}, {-5e6, 3, 0},
    };
    for (const Pose &p : poses) ExpectSame(w, view, p, false, Named("on the grid", p));

    // Seen edge-on: a wall along the ray of a column, from the camera's point onwards.
    for (int x : {0, 41, 79, 80, 159}) {
        WorldSetup edge = w;
        const Pose p{gx(4.2), gy(3.1), 0.3};
        const double focal = (kFrameWidth / 2.0) / std::tan(w.camera.fov / 2), u = (x + 0.5 - kFrameWidth / 2.0) / focal;
        const double dx = std::cos(p.heading) + std::sin(p.heading) * u, dy = std::sin(p.heading) - std::cos(p.heading) * u;
        edge.walls[16] = {p.x + 0.5 * dx, p.y + 0.5 * dy, p.x + 1.5 * dx, p.y + 1.5 * dy, 0.5, {255, 255, 255}, false};
        edge.walls[17] = {p.x - 0.5 * dx, p.y - 0.5 * dy, p.x + 0.8 * dx, p.y + 0.8 * dy, 0.7, {0, 0, 0}, false};
        WorldView edge_view(edge);
        ExpectSame(edge, edge_view, p, false, Named("edge-on", p));
    }
}

// What a nearer wall hides depends on its height: a short wall below the
// camera hides nothing above the horizon, a tall wall far behind a short
// near one still shows over it, a marker hides what is behind it.
TEST(WorldViewWalk, NearWallsHideOnlyWhatTheyCover)
{
    WorldSetup w;
    w.width = 12, w.depth = 3;
    for (int i = 0; i < 60; i++) {
        // Rows of walls across the view, ever taller the farther.
        const double x = 1 + i * 0.18, h = i < 20 ? 0.05 : 0.05 + (i - 20) * 0.05;
        w.walls.push_back({x, 0.2 + (i % 3) * 0.1, x, 2.8 - (i % 4) * 0.1, h, {uint8_t(40 + 3 * i), 90, uint8_t(200 - 3 * i)}, false});
    }
    w.walls.push_back({11.9, 0, 11.9, 3, 5, {250, 250, 250}, false}); // a cliff at the end
    w.markers = {{3, 1.5, 0.2, 0.6, {220, 20, 20}}};
    for (double heading : {0.0, 0.1, -0.2, 0.5})
        for (double cam : {0.02, 0.08, 0.5, 2.0}) {
            w.camera.height = cam;
            WorldView at_height(w);
            ExpectSame(w, at_height, {0.5, 1.5, heading}, false, Named("rows, camera height " + std::to_string(cam), {0.5, 1.5, heading}));
        }
    // A long wall met early, by its near end, hit far off in most columns;
    // posts of the same height a little in front of it, met later: the
    // long wall's hits must not close a column before the walk has passed
    // the posts.
    for (int shift = 0; shift < 12; shift++) {
        const double cx = 1 + shift * 0.029, cy = 1.5 + shift * 0.017;
        WorldSetup fence;
        fence.width = fence.depth = 6;
        const Wall far{cx + 0.3, cy + 0.5, cx + 4.5, cy - 0.4, 0.25, {90, 90, 200}, false};
        fence.walls.push_back(far);
        for (int i = 0; i <= 50; i++) {
            const double px = far.ax + (far.bx - far.ax) * i / 50 - cx, py = far.ay + (far.by - far.ay) * i / 50 - cy;
            const double f = 0.96 + 0.0039 * (i * 7 % 10), qx = cx + f * px, qy = cy + f * py, len = std::hypot(px, py);
            fence.walls.push_back({qx - 0.02 * py / len, qy + 0.02 * px / len, qx + 0.02 * py / len, qy - 0.02 * px / len,
                                   0.25, {220, 200, 40}, false});
        }
        WorldView fence_view(fence);
        ExpectSame(fence, fence_view, {cx, cy, -0.1}, false, Named("posts before a long wall", {cx, cy, -0.1}));
    }
    // Other picture sizes than the camera's.
    w.camera.height = 0.08;
    WorldView view(w);
    for (const auto &[width, height] : {std::pair{64, 48}, std::pair{321, 7}, std::pair{1, 200}}) {
        Picture got(width, height);
        view.render({0.5, 1.4, 0.05}, false, got);
        EXPECT_EQ(got, EveryWall(w, {0.5, 1.4, 0.05}, false, width, height)) << width << " x " << height;
    }
}

// Every point of a wall lies in a cell that lists it.
TEST(WorldViewWalk, TheGridListsAWallInEveryCellItPasses)
{
    const WorldSetup w = Scattered(41, 300);
    const WallGrid grid(w.walls);
    auto lists = [&](int i, int j, uint32_t n) { return std::find(grid.begin(i, j), grid.end(i, j), n) != grid.end(i, j); };
    for (uint32_t n = 0; n < w.walls.size(); n++) {
        const Wall &wall = w.walls[n];
        for (int k = 0; k <= 64; k++) {
            const double x = wall.ax + (wall.bx - wall.ax) * k / 64, y = wall.ay + (wall.by - wall.ay) * k / 64;
            const int i = std::clamp(int(std::floor(grid.column_of(x))), 0, grid.columns() - 1);
            const int j = std::clamp(int(std::floor(grid.row_of(y))), 0, grid.rows() - 1);
            ASSERT_TRUE(lists(i, j, n)) << "walls[" << n << "] at " << k << "/64 not in cell " << i << ", " << j;
        }
    }
    // A world without walls has an empty grid and a view of floor and sky.
    WorldSetup bare;
    EXPECT_TRUE(WallGrid(bare.walls).empty());
    WorldView view(bare);
    Picture got(kFrameWidth, kFrameHeight);
    view.render({0, 0, 1}, false, got);
    EXPECT_EQ(got, EveryWall(bare, {0, 0, 1}, false));
}

} // namespace world_view_test
