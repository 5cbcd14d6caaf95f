#include "sim/world/world_map.h"

#include <algorithm>
#include <cmath>

namespace robosim {

namespace {

constexpr int kLargestMap = 4000; // pixels a side

class Canvas {
public:
    Canvas(Picture &pic, double scale, double depth) : pic_(pic), scale_(scale), depth_(depth) {}

    // A disc of radius r pixels around the point (metres).
    void dot(Vec p, double r, Rgb c)
    {
        const double cx = p.x * scale_, cy = (depth_ - p.y) * scale_;
        for (int y = int(std::floor(cy - r)); y <= int(std::ceil(cy + r)); y++)
            for (int x = int(std::floor(cx - r)); x <= int(std::ceil(cx + r)); x++) {
                const double ddx = x + 0.5 - cx, ddy = y + 0.5 - cy;
                if (ddx * ddx + ddy * ddy <= r * r) set(x, y, c);
            }
    }
    // A line `thick` pixels wide.
    void line(Vec a, Vec b, double thick, Rgb c)
    {
        const double len = std::hypot(b.x - a.x, b.y - a.y) * scale_;
        const int n = std::max(1, int(std::ceil(len * 2)));
        for (int i = 0; i <= n; i++) {
            const double t = double(i) / n;
            dot({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, thick / 2, c);
        }
    }

private:
    void set(int x, int y, Rgb c)
    {
        if (x < 0 || y < 0 || x >= pic_.width || y >= pic_.height) return;
        uint8_t *p = pic_.at(x, y);
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
    Picture &pic_;
    double scale_, depth_;
};

} // namespace

double map_scale(const WorldSetup &w, int longest)
{
    return longest / std::max(w.width, w.depth);
}

Picture draw_map(const WorldSetup &w, const std::vector<Vec> &path, const Pose &pose, double scale)
{
    scale = std::min(scale, kLargestMap / std::max(w.width, w.depth));
    Picture pic(std::max(1, int(std::lround(w.width * scale))), std::max(1, int(std::lround(w.depth * scale))));
    for (size_t i = 0; i < pic.rgb.size(); i += 3) {
        pic.rgb[i] = w.floor_color.r, pic.rgb[i + 1] = w.floor_color.g, pic.rgb[i + 2] = w.floor_color.b;
    }
    Canvas canvas(pic, scale, w.depth);
    for (const Wall &wall : w.walls) canvas.line({wall.ax, wall.ay}, {wall.bx, wall.by}, wall.edge ? 6 : 3, wall.color);
    for (const Marker &m : w.markers) canvas.dot({m.x, m.y}, std::max(2.0, m.radius * scale), m.color);
    const Rgb yellow{255, 220, 0}, white{255, 255, 255}, black{0, 0, 0};
    for (size_t i = 1; i < path.size(); i++) canvas.line(path[i - 1], path[i], 2, yellow);
    Vec c[4];
    footprint(w, pose, c);
    for (int i = 0; i < 4; i++) canvas.line(c[i], c[(i + 1) % 4], 2, white);
    canvas.line(c[0], c[1], 2, black);
    return pic;
}

} // namespace robosim
