#include "sim/world/world_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/devices/camera.h"

namespace robosim {

namespace {

constexpr double kFade = 3.0;  // metres at which a lit surface is half as bright
constexpr double kBeam = 0.5;  // metres at which the infrared light is half as bright
constexpr double kNear = 1e-6; // nothing is seen nearer than this
constexpr double kNever = std::numeric_limits<double>::infinity();
// Rounding of the walk's own bounds is far below these.
constexpr double kLess = 1 - 1e-9, kMore = 1 + 1e-9;
constexpr double kFarOff = 1e6; // cells from the grid at which a view tries every wall instead of walking

uint8_t scaled(uint8_t c, double f) { return uint8_t(std::min(255.0, c * f + 0.5)); }

double daylight(double t) { return 1 / (1 + t / kFade); }
double infrared(double t) { return 1 / (1 + (t / kBeam) * (t / kBeam)); }

// Y, U, V of one colour, remembered for the next pixel of the same colour.
struct Yuv {
    Rgb rgb;
    int y, u, v;
    bool known = false;

    void of(Rgb c)
    {
        if (known && c == rgb) return;
        const uint8_t p[3] = {c.r, c.g, c.b};
        to_yuv(p, y, u, v);
        rgb = c, known = true;
    }
};

} // namespace

WorldView::WorldView(const WorldSetup &world) : w_(world), grid_(world.walls), seen_(world.walls.size(), 0)
{
    double tallest = 0;
    for (const Wall &wall : world.walls) {
        length_.push_back(std::hypot(wall.bx - wall.ax, wall.by - wall.ay));
        tallest = std::max(tallest, wall.height);
    }
    rise_ = std::max(tallest - world.camera.height, 0.0);
}

void WorldView::render(const Pose &pose, bool light_on, Picture &pic)
{
    look(pose, light_on, pic.width, pic.height);
    std::vector<Rgb> rows(static_cast<size_t>(pic.height));
    for (int x = 0; x < pic.width; x++) {
        column(x, rows.data());
        for (int y = 0; y < pic.height; y++) {
            uint8_t *p = pic.at(x, y);
            p[0] = rows[size_t(y)].r, p[1] = rows[size_t(y)].g, p[2] = rows[size_t(y)].b;
        }
    }
}

void WorldView::frame(const Pose &pose, bool light_on, uint8_t *frame)
{
    look(pose, light_on, kFrameWidth, kFrameHeight);
    // Most pixels are the floor or sky of their row, or the colour of the pixel above.
    std::vector<Yuv> row_yuv(kFrameHeight);
    for (int y = 0; y < kFrameHeight; y++) row_yuv[size_t(y)].of(background_[size_t(y)]);
    Rgb a[kFrameHeight], b[kFrameHeight];
    for (int x = 0; x < kFrameWidth; x += 2) {
        column(x, a);
        column(x + 1, b);
        Yuv above_a, above_b;
        for (int y = 0; y < kFrameHeight; y++) {
            const Yuv &bg = row_yuv[size_t(y)];
            const Yuv *pa = &bg, *pb = &bg;
            if (!(a[y] == bg.rgb)) above_a.of(a[y]), pa = &above_a;
            if (!(b[y] == bg.rgb)) above_b.of(b[y]), pb = &above_b;
            uint8_t *q = frame + (size_t(y) * kFrameWidth + x) * 2;
            q[0] = uint8_t(pa->y);
            q[1] = uint8_t((pa->u + pb->u + 1) >> 1);
            q[2] = uint8_t(pb->y);
            q[3] = uint8_t((pa->v + pb->v + 1) >> 1);
        }
    }
}

// Finds what each column's ray meets: every marker, and the walls the walk reaches.
void WorldView::look(const Pose &pose, bool light_on, int width, int height)
{
    pose_ = pose, light_ = light_on, width_ = width, height_ = height;
    focal_ = (width / 2.0) / std::tan(w_.camera.fov / 2);
    fx_ = std::cos(pose.heading), fy_ = std::sin(pose.heading);
    const double cam = w_.camera.height;
    // The floor's distance depends on the row alone.
    background_.resize(size_t(height));
    for (int y = 0; y < height; y++) {
        const double slope = (height / 2.0 - (y + 0.5)) / focal_; // rise per metre of distance
        Rgb c{};
        if (slope < 0) c = lit(w_.floor_color, cam / -slope, 1);
        else if (!w_.dark) c = w_.sky;
        background_[size_t(y)] = c;
    }
    const size_t columns = size_t(width);
    rays_.resize(columns);
    hits_.resize(columns);
    hidden_from_.assign(columns, kNever);
    closed_.assign(columns, 0);
    for (int x = 0; x < width; x++) {
        const double u = (x + 0.5 - width / 2.0) / focal_;
        Ray &r = rays_[size_t(x)];
        r.dx = fx_ + fy_ * u, r.dy = fy_ - fx_ * u;
        r.length = std::hypot(r.dx, r.dy);
        r.per_dx = r.dx != 0 ? 1 / r.dx : 0, r.per_dy = r.dy != 0 ? 1 / r.dy : 0;
        std::vector<Hit> &hits = hits_[size_t(x)];
        hits.clear();
        marker_hits(x, hits);
        for (size_t i = 0; i < hits.size(); i++) note(x, hits[i]);
    }
    if (++view_ == 0) std::fill(seen_.begin(), seen_.end(), 0), view_ = 1;
    walk();
}

// The grid's cells in square rings around the camera's, each ring's within
// the field of the columns still open; after each ring, a column whose hits
// hide all that any wall at least that far could paint is closed.
void WorldView::walk()
{
    if (grid_.empty() || width_ <= 0) return;
    const double ci = std::floor(grid_.column_of(pose_.x)), cj = std::floor(grid_.row_of(pose_.y));
    if (!(std::fabs(ci) < kFarOff && std::fabs(cj) < kFarOff)) {
        for (uint32_t n = 0; n < w_.walls.size(); n++) meet(n, 0, width_ - 1);
        return;
    }
    const int x = int(ci), y = int(cj), last_i = grid_.columns() - 1, last_j = grid_.rows() - 1;
    int lo = 0, hi = width_ - 1; // the columns still open lie between
    auto visit = [&](int i, int j) {
        if (!in_field(i, j, lo, hi)) return;
        for (const uint32_t *n = grid_.begin(i, j); n != grid_.end(i, j); n++) {
            if (seen_[*n] == view_) continue;
            seen_[*n] = view_;
            meet(*n, lo, hi);
        }
    };
    const int first = std::max({0, -x, x - last_i, -y, y - last_j});
    const int last = std::max({x, last_i - x, y, last_j - y});
    for (int k = first; k <= last && lo <= hi; k++) {
        const int i0 = std::max(x - k, 0), i1 = std::min(x + k, last_i);
        const int j0 = std::max(y - k + 1, 0), j1 = std::min(y + k - 1, last_j);
        if (y - k >= 0)
            for (int i = i0; i <= i1; i++) visit(i, y - k);
        if (k > 0 && y + k <= last_j)
            for (int i = i0; i <= i1; i++) visit(i, y + k);
        if (x - k >= 0)
            for (int j = j0; j <= j1; j++) visit(x - k, j);
        if (k > 0 && x + k <= last_i)
            for (int j = j0; j <= j1; j++) visit(x + k, j);
        // Every wall not met yet lies outside the square of the rings so
        // far, which a ray leaves at the nearer of its crossings of the
        // square's sides.
        const double cell = grid_.cell();
        const double x0 = grid_.x0() + (x - k) * cell - pose_.x, x1 = grid_.x0() + (x + k + 1) * cell - pose_.x;
        const double y0 = grid_.y0() + (y - k) * cell - pose_.y, y1 = grid_.y0() + (y + k + 1) * cell - pose_.y;
        for (int c = lo; c <= hi; c++) {
            const Ray &r = rays_[size_t(c)];
            if (hidden_from_[size_t(c)] == kNever) continue;
            const double tx = r.dx > 0 ? x1 * r.per_dx : r.dx < 0 ? x0 * r.per_dx : kNever;
            const double ty = r.dy > 0 ? y1 * r.per_dy : r.dy < 0 ? y0 * r.per_dy : kNever;
            if (std::min(tx, ty) * kLess >= hidden_from_[size_t(c)]) closed_[size_t(c)] = 1;
        }
        while (lo <= hi && closed_[size_t(lo)]) lo++;
        while (hi >= lo && closed_[size_t(hi)]) hi--;
    }
}

// Whether cell (i, j) may hold a point of a ray of columns lo to hi in
// front of the camera (a column's margin either side): false when all its
// corners lie behind the camera, or left of lo's ray, or right of hi's.
bool WorldView::in_field(int i, int j, int lo, int hi) const
{
    const double x0 = grid_.x0() + i * grid_.cell() - pose_.x, x1 = x0 + grid_.cell();
    const double y0 = grid_.y0() + j * grid_.cell() - pose_.y, y1 = y0 + grid_.cell();
    auto most = [&](double a, double b) { return std::max(a * x0, a * x1) + std::max(b * y0, b * y1); };
    const double left = (lo - 0.5 - width_ / 2.0) / focal_, right = (hi + 1.5 - width_ / 2.0) / focal_; // u
    if (most(fx_, fy_) <= 0) return false;
    if (most(fy_ - left * fx_, -fx_ - left * fy_) < 0) return false;
    return most(right * fx_ - fy_, right * fy_ + fx_) >= 0;
}

// Tries wall n in the open columns from lo to hi that its part in front of
// the camera spans: a wall all in front spans the columns between its ends'
// (with a margin for rounding, which grows as an end nears the camera's
// plane), one that reaches behind may span all.
void WorldView::meet(uint32_t n, int lo, int hi)
{
    const Wall &wall = w_.walls[n];
    const double ax = wall.ax - pose_.x, ay = wall.ay - pose_.y, bx = wall.bx - pose_.x, by = wall.by - pose_.y;
    const double fa = ax * fx_ + ay * fy_, fb = bx * fx_ + by * fy_; // forward
    const double front = kNear / 2;
    if (fa <= front && fb <= front) return;
    int first = 0, last = width_ - 1;
    if (fa > front && fb > front) {
        // Right over forward is the u of the columns.
        const double ca = (ax * fy_ - ay * fx_) / fa * focal_ + width_ / 2.0 - 0.5;
        const double cb = (bx * fy_ - by * fx_) / fb * focal_ + width_ / 2.0 - 0.5;
        const double margin = 0.01 + 1e-6 * std::max(std::fabs(ca), std::fabs(cb));
        const double l = std::ceil(std::min(ca, cb) - margin), h = std::floor(std::max(ca, cb) + margin);
        if (h < 0 || l > width_ - 1 || l > h) return;
        first = int(std::max(l, 0.0)), last = int(std::min(h, width_ - 1.0));
    }
    first = std::max(first, lo), last = std::min(last, hi);
    Hit h;
    for (int x = first; x <= last; x++) {
        if (!closed_[size_t(x)] && wall_hit(x, n, h)) {
            hits_[size_t(x)].push_back(h);
            note(x, h);
        }
    }
}

// Where column x's ray meets wall n, if it does.
inline bool WorldView::wall_hit(int x, uint32_t n, Hit &h) const
{
    const Wall &wall = w_.walls[n];
    const Ray &r = rays_[size_t(x)];
    const double ex = wall.bx - wall.ax, ey = wall.by - wall.ay;
    const double den = r.dx * ey - r.dy * ex;
    if (den == 0) return false;
    const double ox = wall.ax - pose_.x, oy = wall.ay - pose_.y;
    const double t = (ox * ey - oy * ex) / den;
    const double s = (ox * r.dy - oy * r.dx) / den;
    if (t <= kNear || s < 0 || s > 1) return false;
    h = {t, wall.height, wall.color, std::fabs(den) / (r.length * length_[n])};
    return true;
}

// Where column x's ray meets the markers, in the world's order.
void WorldView::marker_hits(int x, std::vector<Hit> &hits) const
{
    const Ray &r = rays_[size_t(x)];
    for (const Marker &m : w_.markers) {
        // |p + t d - c|^2 = r^2, the nearer root
        const double ox = pose_.x - m.x, oy = pose_.y - m.y;
        const double a = r.dx * r.dx + r.dy * r.dy, b = ox * r.dx + oy * r.dy;
        const double c = ox * ox + oy * oy - m.radius * m.radius;
        const double disc = b * b - a * c;
        if (disc < 0) continue;
        const double t = (-b - std::sqrt(disc)) / a;
        if (t <= kNear) continue;
        const double nx = (ox + t * r.dx) / m.radius, ny = (oy + t * r.dy) / m.radius;
        hits.push_back({t, m.height, m.color, std::fabs(nx * r.dx + ny * r.dy) / r.length});
    }
}

// Notes from where on column x's hit h hides all that a wall could paint
// there. A wall at t' >= T, no taller than the tallest, paints rows
// from at least ceil(H/2 - 0.5 - focal * rise / T) down to at most the
// bottom of the nearer hit; the hit's rows run from its top to that bottom.
void WorldView::note(int x, const Hit &h)
{
    const double cam = w_.camera.height;
    const int top = std::max(0, int(std::ceil(height_ / 2.0 - 0.5 - focal_ * (h.height - cam) / h.t)));
    double from = kNever;
    if (rise_ == 0) {
        if (top <= std::ceil(height_ / 2.0 - 0.5)) from = h.t;
    } else {
        const double room = height_ / 2.0 + 0.5 - top - 1e-6; // over the ceiling's argument, less a margin
        if (room > 0) from = std::max(h.t, focal_ * rise_ / room);
    }
    hidden_from_[size_t(x)] = std::min(hidden_from_[size_t(x)], from * kMore);
}

// Paints column x's hits into rows, top row first: nearer surfaces over
// farther ones, and of equal distances the one sorted later.
void WorldView::column(int x, Rgb *rows)
{
    std::vector<Hit> &hits = hits_[size_t(x)];
    auto farther = [](const Hit &a, const Hit &b) { return a.t > b.t; };
    std::sort(hits.begin(), hits.end(), farther);
    // Hits at equal distances paint in the order the sort leaves them in,
    // which depends on every hit sorted (past a few, not on the world's
    // order alone). Rare (walls on top of each other, a ray through a
    // shared corner): then the column sorts every wall's and marker's hit.
    if (std::adjacent_find(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.t == b.t; }) !=
        hits.end()) {
        hits.clear();
        Hit h;
        for (uint32_t n = 0; n < w_.walls.size(); n++) {
            if (wall_hit(x, n, h)) hits.push_back(h);
        }
        marker_hits(x, hits);
        std::sort(hits.begin(), hits.end(), farther);
    }
    std::copy(background_.begin(), background_.end(), rows);
    // Nearest first, each row once. A surface reaches down at least as far
    // as any beyond it, so of the rows a farther one may paint, those its
    // nearer ones cover are the ones from their highest top down.
    const double cam = w_.camera.height;
    int covered = height_; // from this row down, nothing farther shows
    for (auto h = hits.rbegin(); h != hits.rend() && covered > 0; ++h) {
        const int top = std::max(0, int(std::ceil(height_ / 2.0 - 0.5 - focal_ * (h->height - cam) / h->t)));
        const int bottom = std::min(height_ - 1, int(std::floor(height_ / 2.0 - 0.5 + focal_ * cam / h->t)));
        const int end = std::min(bottom, covered - 1);
        if (top <= end) std::fill(rows + top, rows + end + 1, lit(h->color, h->t, 0.6 + 0.4 * h->facing));
        covered = std::min(covered, top);
    }
}

// A surface at distance t: its colour by daylight, or the infrared's grey.
Rgb WorldView::lit(Rgb c, double t, double facing) const
{
    if (w_.dark) {
        const uint8_t g = light_ ? scaled(255, infrared(t)) : 0;
        return {g, g, g};
    }
    const double f = daylight(t) * facing;
    return {scaled(c.r, f), scaled(c.g, f), scaled(c.b, f)};
}

void render_view(const WorldSetup &w, const Pose &pose, bool light_on, Picture &pic)
{
    WorldView(w).render(pose, light_on, pic);
}

void render_frame(const WorldSetup &w, const Pose &pose, bool light_on, uint8_t *frame)
{
    WorldView(w).frame(pose, light_on, frame);
}

} // namespace robosim
