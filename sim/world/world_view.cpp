#include "sim/world/world_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/devices/camera.h"

namespace robosim {

namespace {

constexpr double kFade = 3.0;  // metres at which a lit surface is half as bright
constexpr double kBeam = 0.5;  // metres at which the infrared light is half as bright
constexpr double kNear = 1e-6; // nothing is seen nearer than this

struct Hit {
    double t;      // perpendicular distance
    double height; // top of the surface
    Rgb color;
    double facing; // |cos| of the angle between the ray and the surface's normal
};

uint8_t scaled(uint8_t c, double f) { return uint8_t(std::min(255.0, c * f + 0.5)); }

double daylight(double t) { return 1 / (1 + t / kFade); }
double infrared(double t) { return 1 / (1 + (t / kBeam) * (t / kBeam)); }

// The view from one pose: rays by column, the floor and sky by row.
class Sight {
public:
    Sight(const WorldSetup &w, const Pose &pose, bool light_on, int width, int height)
        : w_(w), pose_(pose), light_(light_on), width_(width), height_(height),
          focal_((width / 2.0) / std::tan(w.camera.fov / 2)), cam_(w.camera.height), fx_(std::cos(pose.heading)),
          fy_(std::sin(pose.heading)), background_(static_cast<size_t>(height))
    {
        // The floor's distance depends on the row alone.
        for (int y = 0; y < height; y++) {
            const double slope = (height / 2.0 - (y + 0.5)) / focal_; // rise per metre of distance
            Rgb c{};
            if (slope < 0) c = lit(w.floor_color, cam_ / -slope, 1);
            else if (!w.dark) c = w.sky;
            background_[size_t(y)] = c;
        }
        hits_.reserve(w.walls.size() + w.markers.size());
        index_walls();
    }

    const std::vector<Rgb> &background() const { return background_; }

    // The colours of column x, top row first.
    void column(int x, Rgb *rows)
    {
        const double u = (x + 0.5 - width_ / 2.0) / focal_;
        const double dx = fx_ + fy_ * u, dy = fy_ - fx_ * u; // forward plus u times right: t is the perpendicular distance
        const double dlen = std::hypot(dx, dy);
        hits_.clear();
        for (uint32_t i = column_start_[size_t(x)]; i < column_start_[size_t(x) + 1]; i++) {
            const uint32_t n = column_walls_[i];
            const Wall &wall = w_.walls[n];
            const double ex = wall.bx - wall.ax, ey = wall.by - wall.ay;
            const double den = dx * ey - dy * ex;
            if (den == 0) continue;
            const double ox = wall.ax - pose_.x, oy = wall.ay - pose_.y;
            const double t = (ox * ey - oy * ex) / den;
            const double s = (ox * dy - oy * dx) / den;
            if (t <= kNear || s < 0 || s > 1) continue;
            hits_.push_back({t, wall.height, wall.color, std::fabs(den) / (dlen * length(n))});
        }
        for (const Marker &m : w_.markers) {
            // |p + t d - c|^2 = r^2, the nearer root
            const double ox = pose_.x - m.x, oy = pose_.y - m.y;
            const double a = dx * dx + dy * dy, b = ox * dx + oy * dy, c = ox * ox + oy * oy - m.radius * m.radius;
            const double disc = b * b - a * c;
            if (disc < 0) continue;
            const double t = (-b - std::sqrt(disc)) / a;
            if (t <= kNear) continue;
            const double nx = (ox + t * dx) / m.radius, ny = (oy + t * dy) / m.radius;
            hits_.push_back({t, m.height, m.color, std::fabs(nx * dx + ny * dy) / dlen});
        }
        // Farthest first, so nearer surfaces paint over them.
        std::sort(hits_.begin(), hits_.end(), [](const Hit &a, const Hit &b) { return a.t > b.t; });

        std::copy(background_.begin(), background_.end(), rows);
        for (const Hit &h : hits_) {
            const int top = std::max(0, int(std::ceil(height_ / 2.0 - 0.5 - focal_ * (h.height - cam_) / h.t)));
            const int bottom = std::min(height_ - 1, int(std::floor(height_ / 2.0 - 0.5 + focal_ * cam_ / h.t)));
            if (top <= bottom) std::fill(rows + top, rows + bottom + 1, lit(h.color, h.t, 0.6 + 0.4 * h.facing));
        }
    }

private:
    // The walls each column's ray may meet, in the world's order (so that
    // equal distances paint as they would with every wall tried): those
    // whose part in front of the camera spans the column. Anything a ray
    // meets lies in front, at a distance past kNear; a wall all in front
    // spans the columns between its ends' (with a margin for rounding,
    // which grows as an end nears the camera's plane), one that reaches
    // behind may span all.
    void index_walls()
    {
        const size_t n = w_.walls.size();
        length_.assign(n, -1);
        std::vector<std::pair<int, int>> span(n, {0, -1});
        std::vector<int> starts(static_cast<size_t>(width_) + 1); // spans starting at a column, less those ended before it
        for (size_t i = 0; i < n; i++) {
            const Wall &wall = w_.walls[i];
            const double ax = wall.ax - pose_.x, ay = wall.ay - pose_.y, bx = wall.bx - pose_.x, by = wall.by - pose_.y;
            const double fa = ax * fx_ + ay * fy_, fb = bx * fx_ + by * fy_; // forward
            const double front = kNear / 2;
            if (fa <= front && fb <= front) continue;
            std::pair<int, int> s{0, width_ - 1};
            if (fa > front && fb > front) {
                // Right over forward is the u of the columns.
                const double ca = (ax * fy_ - ay * fx_) / fa * focal_ + width_ / 2.0 - 0.5;
                const double cb = (bx * fy_ - by * fx_) / fb * focal_ + width_ / 2.0 - 0.5;
                const double margin = 0.01 + 1e-6 * std::max(std::fabs(ca), std::fabs(cb));
                const double lo = std::ceil(std::min(ca, cb) - margin), hi = std::floor(std::max(ca, cb) + margin);
                if (hi < 0 || lo > width_ - 1 || lo > hi) continue;
                s = {int(std::max(lo, 0.0)), int(std::min(hi, width_ - 1.0))};
            }
            span[i] = s;
            starts[size_t(s.first)]++;
            starts[size_t(s.second) + 1]--;
        }
        column_start_.assign(static_cast<size_t>(width_) + 1, 0);
        uint32_t total = 0;
        for (int x = 0, open = 0; x < width_; x++) {
            column_start_[size_t(x)] = total;
            open += starts[size_t(x)];
            total += uint32_t(open);
        }
        column_start_[size_t(width_)] = total;
        column_walls_.resize(total);
        std::vector<uint32_t> next(column_start_.begin(), column_start_.end() - 1);
        for (size_t i = 0; i < n; i++) {
            for (int x = span[i].first; x <= span[i].second; x++) column_walls_[next[size_t(x)]++] = uint32_t(i);
        }
    }

    // A wall's length, found when a ray first meets it.
    double length(uint32_t n)
    {
        if (length_[n] < 0) length_[n] = std::hypot(w_.walls[n].bx - w_.walls[n].ax, w_.walls[n].by - w_.walls[n].ay);
        return length_[n];
    }

    // A surface at distance t: its colour by daylight, or the infrared's grey.
    Rgb lit(Rgb c, double t, double facing) const
    {
        if (w_.dark) {
            const uint8_t g = light_ ? scaled(255, infrared(t)) : 0;
            return {g, g, g};
        }
        const double f = daylight(t) * facing;
        return {scaled(c.r, f), scaled(c.g, f), scaled(c.b, f)};
    }

    const WorldSetup &w_;
    const Pose pose_;
    const bool light_;
    const int width_, height_;
    const double focal_; // pixels
    const double cam_;
    const double fx_, fy_; // forward; right is (fy, -fx)
    std::vector<Rgb> background_;
    std::vector<Hit> hits_;
    std::vector<uint32_t> column_start_; // by column, into column_walls_
    std::vector<uint32_t> column_walls_;
    std::vector<double> length_; // by wall, -1 until found
};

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

void render_view(const WorldSetup &w, const Pose &pose, bool light_on, Picture &pic)
{
    Sight sight(w, pose, light_on, pic.width, pic.height);
    std::vector<Rgb> rows(static_cast<size_t>(pic.height));
    for (int x = 0; x < pic.width; x++) {
        sight.column(x, rows.data());
        for (int y = 0; y < pic.height; y++) {
            uint8_t *p = pic.at(x, y);
            p[0] = rows[size_t(y)].r, p[1] = rows[size_t(y)].g, p[2] = rows[size_t(y)].b;
        }
    }
}

void render_frame(const WorldSetup &w, const Pose &pose, bool light_on, uint8_t *frame)
{
    Sight sight(w, pose, light_on, kFrameWidth, kFrameHeight);
    // Most pixels are the floor or sky of their row, or the colour of the pixel above.
    std::vector<Yuv> row_yuv(kFrameHeight);
    for (int y = 0; y < kFrameHeight; y++) row_yuv[size_t(y)].of(sight.background()[size_t(y)]);
    Rgb a[kFrameHeight], b[kFrameHeight];
    for (int x = 0; x < kFrameWidth; x += 2) {
        sight.column(x, a);
        sight.column(x + 1, b);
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

} // namespace robosim
