#include "sim/world_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

void put(uint8_t *p, Rgb c)
{
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
}

} // namespace

void render_view(const WorldSpec &w, const Pose &pose, bool light_on, Picture &pic)
{
    const int width = pic.width, height = pic.height;
    const double focal = (width / 2.0) / std::tan(w.camera.fov / 2); // pixels
    const double cam = w.camera.height;
    const double fx = std::cos(pose.heading), fy = std::sin(pose.heading); // forward
    const double rx = fy, ry = -fx;                                       // right

    // Floor and sky by row: the floor's distance depends on the row alone.
    std::vector<Rgb> background(static_cast<size_t>(height));
    for (int y = 0; y < height; y++) {
        const double slope = (height / 2.0 - (y + 0.5)) / focal; // rise per metre of distance
        Rgb c{};
        if (slope < 0) {
            const double t = cam / -slope;
            if (!w.dark) c = {scaled(w.floor_color.r, daylight(t)), scaled(w.floor_color.g, daylight(t)), scaled(w.floor_color.b, daylight(t))};
            else if (light_on) c.r = c.g = c.b = scaled(255, infrared(t));
        } else if (!w.dark) {
            c = w.sky;
        }
        background[size_t(y)] = c;
    }

    std::vector<Hit> hits;
    for (int x = 0; x < width; x++) {
        const double u = (x + 0.5 - width / 2.0) / focal;
        const double dx = fx + rx * u, dy = fy + ry * u; // forward component 1: t is the perpendicular distance
        const double dlen = std::hypot(dx, dy);
        hits.clear();
        for (const Wall &wall : w.walls) {
            const double ex = wall.bx - wall.ax, ey = wall.by - wall.ay;
            const double den = dx * ey - dy * ex;
            if (den == 0) continue;
            const double ox = wall.ax - pose.x, oy = wall.ay - pose.y;
            const double t = (ox * ey - oy * ex) / den;
            const double s = (ox * dy - oy * dx) / den;
            if (t <= kNear || s < 0 || s > 1) continue;
            const double facing = std::fabs(den) / (dlen * std::hypot(ex, ey));
            hits.push_back({t, wall.height, wall.color, facing});
        }
        for (const Marker &m : w.markers) {
            // |p + t d - c|^2 = r^2, the nearer root
            const double ox = pose.x - m.x, oy = pose.y - m.y;
            const double a = dx * dx + dy * dy, b = ox * dx + oy * dy, c = ox * ox + oy * oy - m.radius * m.radius;
            const double disc = b * b - a * c;
            if (disc < 0) continue;
            const double t = (-b - std::sqrt(disc)) / a;
            if (t <= kNear) continue;
            const double nx = (ox + t * dx) / m.radius, ny = (oy + t * dy) / m.radius;
            const double facing = std::fabs(nx * dx + ny * dy) / dlen;
            hits.push_back({t, m.height, m.color, facing});
        }
        // Farthest first, so nearer surfaces paint over them.
        std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.t > b.t; });

        for (int y = 0; y < height; y++) put(pic.at(x, y), background[size_t(y)]);
        for (const Hit &h : hits) {
            const int top = std::max(0, int(std::ceil(height / 2.0 - 0.5 - focal * (h.height - cam) / h.t)));
            const int bottom = std::min(height - 1, int(std::floor(height / 2.0 - 0.5 + focal * cam / h.t)));
            if (top > bottom) continue;
            Rgb c{};
            if (!w.dark) {
                const double f = daylight(h.t) * (0.6 + 0.4 * h.facing);
                c = {scaled(h.color.r, f), scaled(h.color.g, f), scaled(h.color.b, f)};
            } else if (light_on) {
                c.r = c.g = c.b = scaled(255, infrared(h.t));
            }
            for (int y = top; y <= bottom; y++) put(pic.at(x, y), c);
        }
    }
}

} // namespace robosim
