// The world file: a JSON description of the floor the robot drives on, the
// walls and markers on it, where the robot starts and how it moves. Lengths
// are metres, angles degrees counter-clockwise from +x, colours "#rrggbb".
// Every key is optional except floor.size; an unknown key or a bad value is
// refused with a message that names it ("walls[2].color: ..."). A wall or
// a marker may say how far a sweep may move it: "vary": [dx, dy] (metres
// either way along x and y); a run itself takes it where "at" puts it.
//
// The floor spans (0, 0) to size; its four edges are walls. The robot's
// footprint is a rectangle (length along its heading, track_width across)
// centred on its pose; the camera sits at that centre.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace robosim {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

struct Wall {
    double ax, ay, bx, by;
    double height;
    Rgb color;
    bool edge; // one of the floor's four edges
};

struct Marker {
    double x, y, radius, height;
    Rgb color;
};

struct WorldSetup {
    double width = 0, depth = 0; // floor.size: extent along x and y
    Rgb floor_color{0x5a, 0x50, 0x46};
    Rgb sky{0x96, 0xb4, 0xe0};
    double start_x = 0, start_y = 0, start_heading = 0; // heading in radians
    struct Robot {
        double track_width = 0.12, length = 0.16;
        double max_speed = 0.30;           // m/s of a track at full command
        double full_speed_value = 100;     // the command that gives max_speed
        double lag = 0.10;                 // time constant of a track's speed, s (0: none)
    } robot;
    struct Camera {
        double fov = 60 * 3.14159265358979323846 / 180; // horizontal, radians
        double height = 0.08;
    } camera;
    std::vector<Wall> walls; // the floor's edges first, then the file's walls
    std::vector<Marker> markers;
    bool dark = false;
};

// Parses a world from JSON text; throws std::runtime_error naming the key.
WorldSetup parse_world(const std::string &json);
// Reads and parses a world file; the message names the file.
WorldSetup load_world(const std::string &path);

} // namespace robosim
