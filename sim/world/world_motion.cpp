#include "sim/world/world_motion.h"

#include <algorithm>
#include <cmath>

namespace robosim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPiece = 0.002; // metres any point of the footprint moves in one piece of a step, at most
constexpr double kSkin = 0.001;  // the closest the footprint comes to an obstacle it approaches
// Once blocked, the robot stays blocked while it pushes towards anything
// this near, however short the steps: it stopped within kSkin + kPiece.
constexpr double kHold = kSkin + 2 * kPiece;
constexpr int kMostPieces = 1000; // 2 m: more than any robot the world file allows moves in a step
constexpr int kMostCells = 256;   // a side of the grid of walls

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

double point_segment(Vec p, Vec a, Vec b)
{
    const Vec ab = b - a, ap = p - a;
    const double len2 = dot(ab, ab);
    double t = len2 > 0 ? dot(ap, ab) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const Vec q{a.x + ab.x * t, a.y + ab.y * t};
    return std::hypot(p.x - q.x, p.y - q.y);
}

bool segments_cross(Vec a, Vec b, Vec c, Vec d)
{
    const double d1 = cross(b - a, c - a), d2 = cross(b - a, d - a);
    const double d3 = cross(d - c, a - c), d4 = cross(d - c, b - c);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    return false; // touching counts as distance 0 through point_segment
}

// A convex polygon, counter-clockwise, of at most 8 corners.
struct Polygon {
    Vec v[8];
    int n = 0;

    bool contains(Vec p) const
    {
        for (int i = 0; i < n; i++)
            if (cross(v[(i + 1) % n] - v[i], p - v[i]) < 0) return false;
        return true;
    }
    double to_point(Vec p) const
    {
        if (contains(p)) return 0;
        double d = INFINITY;
        for (int i = 0; i < n; i++) d = std::min(d, point_segment(p, v[i], v[(i + 1) % n]));
        return d;
    }
    double to_segment(Vec a, Vec b) const
    {
        if (contains(a) || contains(b)) return 0;
        double d = INFINITY;
        for (int i = 0; i < n; i++) {
            const Vec c = v[i], e = v[(i + 1) % n];
            if (segments_cross(a, b, c, e)) return 0;
            d = std::min({d, point_segment(a, c, e), point_segment(b, c, e), point_segment(c, a, b)});
        }
        return d;
    }
};

// The convex hull of up to 8 points (monotone chain), counter-clockwise.
Polygon hull(Vec *pts, int n)
{
    std::sort(pts, pts + n, [](Vec a, Vec b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    Vec out[16];
    int k = 0;
    for (int i = 0; i < n; i++) {
        while (k >= 2 && cross(out[k - 1] - out[k - 2], pts[i] - out[k - 2]) <= 0) k--;
        out[k++] = pts[i];
    }
    for (int i = n - 2, lower = k + 1; i >= 0; i--) {
        while (k >= lower && cross(out[k - 1] - out[k - 2], pts[i] - out[k - 2]) <= 0) k--;
        out[k++] = pts[i];
    }
    Polygon p;
    p.n = std::max(1, k - 1);
    for (int i = 0; i < p.n; i++) p.v[i] = out[i];
    return p;
}

Polygon footprint_polygon(const WorldSetup &w, const Pose &pose)
{
    Polygon p;
    p.n = 4;
    footprint(w, pose, p.v);
    return p;
}

// Distance from a polygon to obstacle i: the walls, then the markers.
double distance(const WorldSetup &w, const Polygon &p, int i)
{
    if (size_t(i) < w.walls.size()) {
        const Wall &wall = w.walls[size_t(i)];
        return p.to_segment({wall.ax, wall.ay}, {wall.bx, wall.by});
    }
    const Marker &m = w.markers[size_t(i) - w.walls.size()];
    return std::max(0.0, p.to_point({m.x, m.y}) - m.radius);
}

// Distance from a point to obstacle i, for the quick test of which
// obstacles a step can reach at all.
double distance(const WorldSetup &w, Vec c, int i)
{
    if (size_t(i) < w.walls.size()) {
        const Wall &wall = w.walls[size_t(i)];
        return point_segment(c, {wall.ax, wall.ay}, {wall.bx, wall.by});
    }
    const Marker &m = w.markers[size_t(i) - w.walls.size()];
    return std::hypot(c.x - m.x, c.y - m.y) - m.radius;
}

double wrap(double heading)
{
    if (heading > kPi) return heading - 2 * kPi;
    if (heading <= -kPi) return heading + 2 * kPi;
    return heading;
}

// The pose after moving s metres along an arc that turns by th radians.
Pose along_arc(const Pose &p, double s, double th)
{
    const double chord = th == 0 ? s : s * std::sin(th / 2) / (th / 2);
    const double mid = p.heading + th / 2;
    return {p.x + chord * std::cos(mid), p.y + chord * std::sin(mid), wrap(p.heading + th)};
}

} // namespace

void footprint(const WorldSetup &w, const Pose &p, Vec corners[4])
{
    const double c = std::cos(p.heading), s = std::sin(p.heading);
    const double hl = w.robot.length / 2, hw = w.robot.track_width / 2;
    const double f[4] = {hl, hl, -hl, -hl}, l[4] = {-hw, hw, hw, -hw};
    for (int i = 0; i < 4; i++) corners[i] = {p.x + f[i] * c - l[i] * s, p.y + f[i] * s + l[i] * c};
}

Motion::Motion(const WorldSetup &world) : world_(world)
{
    pose_ = {world.start_x, world.start_y, wrap(std::remainder(world.start_heading, 2 * kPi))};
    index_walls();
}

void Motion::index_walls()
{
    // About a wall a cell.
    const size_t n = world_.walls.size();
    const double area = std::max(world_.width * world_.depth, 1e-6);
    cell_ = std::max(std::sqrt(area / double(std::max<size_t>(n, 1))), 1e-3);
    columns_ = int(std::clamp(std::ceil(world_.width / cell_), 1.0, double(kMostCells)));
    rows_ = int(std::clamp(std::ceil(world_.depth / cell_), 1.0, double(kMostCells)));
    cell_ = std::max(world_.width / columns_, world_.depth / rows_);
    std::vector<uint32_t> count(size_t(columns_) * size_t(rows_) + 1);
    auto cells = [&](const Wall &w, auto &&fn) {
        const int x0 = column_of(std::min(w.ax, w.bx)), x1 = column_of(std::max(w.ax, w.bx));
        const int y0 = row_of(std::min(w.ay, w.by)), y1 = row_of(std::max(w.ay, w.by));
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) fn(size_t(y) * size_t(columns_) + size_t(x));
    };
    for (const Wall &w : world_.walls) cells(w, [&](size_t c) { count[c + 1]++; });
    for (size_t c = 1; c < count.size(); c++) count[c] += count[c - 1];
    cell_start_ = count;
    cell_walls_.resize(count.back());
    for (size_t i = 0; i < n; i++) cells(world_.walls[i], [&](size_t c) { cell_walls_[count[c]++] = int(i); });
    seen_.assign(n, 0);
}

int Motion::column_of(double x) const { return std::clamp(int(std::floor(x / cell_)), 0, columns_ - 1); }
int Motion::row_of(double y) const { return std::clamp(int(std::floor(y / cell_)), 0, rows_ - 1); }

double Motion::target_speed(double command) const
{
    const double full = world_.robot.full_speed_value;
    return world_.robot.max_speed * std::clamp(command, -full, full) / full;
}

void Motion::step(double dt, double left_command, double right_command)
{
    const double lag = world_.robot.lag;
    const double tl = target_speed(left_command), tr = target_speed(right_command);
    // Over the step each track's speed closes the fraction 1 - e^(-dt/lag)
    // of its gap to the target; the distance is the integral of that.
    double dl = tl * dt, dr = tr * dt;
    if (lag > 0) {
        const double keep = std::exp(-dt / lag), closed = -std::expm1(-dt / lag);
        dl += (left_ - tl) * lag * closed;
        dr += (right_ - tr) * lag * closed;
        left_ = tl + (left_ - tl) * keep;
        right_ = tr + (right_ - tr) * keep;
    } else {
        left_ = tl, right_ = tr;
    }
    const double ds = (dl + dr) / 2, dth = (dr - dl) / world_.robot.track_width;

    const double reach = std::hypot(world_.robot.length, world_.robot.track_width) / 2;
    const double moved = std::fabs(ds) + std::fabs(dth) * reach;
    const int pieces = int(std::clamp(std::ceil(moved / kPiece), 1.0, double(kMostPieces)));
    const double gap = blocked_ ? kHold : kSkin;
    gather_near(std::fabs(ds), gap);
    blocked_ = false;
    blocker_.clear();
    for (int k = 0; k < pieces; k++) {
        const Pose next = along_arc(pose_, ds / pieces, dth / pieces);
        if (int i = blocking(pose_, next, gap); i >= 0) {
            blocked_ = true;
            blocker_ = obstacle_name(i);
            return;
        }
        pose_ = next;
    }
}

void Motion::gather_near(double moved, double gap)
{
    // The centre stays within `moved` of where it is (it moves along an arc
    // of that length), and the footprint within `reach` of its centre.
    const double reach = std::hypot(world_.robot.length, world_.robot.track_width) / 2;
    const double near = reach + moved + gap;
    const Vec c{pose_.x, pose_.y};
    near_.clear();
    // The walls in the cells of the square around the centre (a little
    // wider for rounding), taken once each and tried in the world's order.
    if (++look_ == 0) std::fill(seen_.begin(), seen_.end(), 0), look_ = 1;
    candidates_.clear();
    const double r = near + 1e-9;
    const int x0 = column_of(c.x - r), x1 = column_of(c.x + r), y0 = row_of(c.y - r), y1 = row_of(c.y + r);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            const size_t cell = size_t(y) * size_t(columns_) + size_t(x);
            for (uint32_t k = cell_start_[cell]; k < cell_start_[cell + 1]; k++) {
                const int i = cell_walls_[k];
                if (seen_[size_t(i)] != look_) seen_[size_t(i)] = look_, candidates_.push_back(i);
            }
        }
    std::sort(candidates_.begin(), candidates_.end());
    for (int i : candidates_)
        if (distance(world_, c, i) <= near) near_.push_back(i);
    const int walls = int(world_.walls.size()), count = walls + int(world_.markers.size());
    for (int i = walls; i < count; i++)
        if (distance(world_, c, i) <= near) near_.push_back(i);
}

int Motion::blocking(const Pose &from, const Pose &to, double gap) const
{
    if (near_.empty()) return -1;
    Vec pts[8];
    footprint(world_, from, pts);
    footprint(world_, to, pts + 4);
    const Polygon swept = hull(pts, 8);
    const Polygon before = footprint_polygon(world_, from), after = footprint_polygon(world_, to);
    for (int i : near_) {
        if (distance(world_, swept, i) >= gap) continue;
        if (distance(world_, after, i) < distance(world_, before, i)) return i;
    }
    return -1;
}

std::string Motion::overlapping() const
{
    const Polygon p = footprint_polygon(world_, pose_);
    const int count = int(world_.walls.size() + world_.markers.size());
    for (int i = 0; i < count; i++)
        if (distance(world_, p, i) <= 0) return obstacle_name(i);
    return "";
}

std::string Motion::obstacle_name(int i) const
{
    const size_t n = size_t(i);
    if (n < world_.walls.size()) {
        if (world_.walls[n].edge) return "the floor's edge";
        size_t edges = 0;
        while (edges < world_.walls.size() && world_.walls[edges].edge) edges++;
        return "walls[" + std::to_string(n - edges) + "]";
    }
    return "markers[" + std::to_string(n - world_.walls.size()) + "]";
}

void Motion::save(StateWriter &w) const
{
    for (double v : {pose_.x, pose_.y, pose_.heading, left_, right_}) w.f64(v);
    w.flag(blocked_);
    w.str(blocker_);
    w.u64(near_.size());
    for (int i : near_) w.i64(i);
}

void Motion::load(StateReader &r)
{
    for (double *v : {&pose_.x, &pose_.y, &pose_.heading, &left_, &right_}) *v = r.f64();
    blocked_ = r.flag();
    blocker_ = r.str();
    near_.clear();
    for (uint64_t n = r.count(8); n > 0; n--) near_.push_back(int(r.i64()));
}

} // namespace robosim
