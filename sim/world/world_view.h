// What the camera sees of the world: one ray per column from the camera (at
// the robot's centre, at its height, looking along the heading), met by
// walls and markers at their perpendicular distance (so straight walls stay
// straight); each reaches from the floor to its height, nearer ones in
// front. Below them the floor, above them the sky. Surfaces darken with
// distance and with the angle at which the ray meets them. A dark world is
// black except what the infrared light shows while it is on: grey, the
// brighter the nearer.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/picture.h"
#include "sim/world/wall_grid.h"
#include "sim/world/world_motion.h"

namespace robosim {

// The views of one world, its walls indexed once. A view meets the walls
// cell by cell outward from the camera, only in cells its field of view
// reaches, and stops once nearer surfaces hide, in every column, all that a
// farther wall could paint. The pixels are those of trying every wall.
// The world must outlive the view, unchanged.
class WorldView {
public:
    explicit WorldView(const WorldSetup &world);

    // Renders the view from pose into pic (of any size; the camera's is 160 x 120).
    void render(const Pose &pose, bool light_on, Picture &pic);
    // The camera's 160 x 120 YUV 4:2:2 frame of that view: byte for byte what
    // rgb_to_yuv422 makes of render's picture, without the picture.
    void frame(const Pose &pose, bool light_on, uint8_t *frame);

private:
    struct Hit {
        double t;      // perpendicular distance
        double height; // top of the surface
        Rgb color;
        double facing; // |cos| of the angle between the ray and the surface's normal
    };
    struct Ray {
        double dx, dy; // forward plus u times right: t is the perpendicular distance
        double length;
        double per_dx, per_dy; // 1 / dx, 1 / dy (0 for 0)
    };

    void look(const Pose &pose, bool light_on, int width, int height);
    void walk();
    bool in_field(int i, int j, int lo, int hi) const;
    void meet(uint32_t n, int lo, int hi);
    bool wall_hit(int x, uint32_t n, Hit &h) const;
    void marker_hits(int x, std::vector<Hit> &hits) const;
    void note(int x, const Hit &h);
    void column(int x, Rgb *rows);
    Rgb lit(Rgb c, double t, double facing) const;

    const WorldSetup &w_;
    const WallGrid grid_;
    std::vector<double> length_; // by wall
    double rise_ = 0;            // how far the tallest wall reaches above the camera, if it does

    // The view being made.
    Pose pose_;
    bool light_ = false;
    int width_ = 0, height_ = 0;
    double focal_ = 1; // pixels
    double fx_ = 1, fy_ = 0; // forward; right is (fy, -fx)
    std::vector<Rgb> background_; // by row
    std::vector<Ray> rays_;       // by column
    std::vector<std::vector<Hit>> hits_;
    // By column: the distance from which its hits hide all that any wall
    // could paint there, and whether the walk has passed it.
    std::vector<double> hidden_from_;
    std::vector<uint8_t> closed_;
    std::vector<uint32_t> seen_; // by wall: the view that met it last
    uint32_t view_ = 0;
};

// One view of a world, indexing its walls for it.
void render_view(const WorldSetup &world, const Pose &pose, bool light_on, Picture &pic);
void render_frame(const WorldSetup &world, const Pose &pose, bool light_on, uint8_t *frame);

} // namespace robosim
