// How the robot moves in its world. Each track's speed follows its command
// with a first-order lag towards max_speed * command / full_speed_value (the
// command's size clipped to full_speed_value); the body follows differential
// drive: forward speed the mean of the two tracks, turn rate their
// difference over the track width. A step integrates the lag exactly and
// moves the body along the arc of the step.
//
// Collisions: the footprint never passes through a wall or a marker. A
// step is cut into pieces in which no point of the footprint moves more than
// 2 mm; a piece that would bring the footprint (swept over the piece) closer
// than 1 mm to an obstacle it is approaching is not taken, and the robot
// stays where it is for the rest of the step: it is blocked. A blocked
// track keeps its speed (it slips), and the robot stays blocked, however
// short the following steps, until the commands take it away from the
// obstacle.
//
// Plain double arithmetic in a fixed order: the same steps give the same
// poses on every run (the file is built without contraction of multiplies
// and adds, and without fast-math).
#pragma once

#include <string>
#include <vector>

#include "sim/core/state.h"
#include "sim/world/world_file.h"

namespace robosim {

struct Pose {
    double x = 0, y = 0;
    double heading = 0; // radians counter-clockwise from +x, within (-pi, pi]
};

class Motion {
public:
    explicit Motion(const WorldSetup &world);

    // Advances by dt seconds with the two tracks' commands.
    void step(double dt, double left_command, double right_command);

    const Pose &pose() const { return pose_; }
    double left_speed() const { return left_; }   // m/s, the tracks' current speeds
    double right_speed() const { return right_; }
    bool blocked() const { return blocked_; }     // the last step was stopped by an obstacle
    // The obstacle that blocked the last step, named as in the world file
    // ("walls[0]", "markers[1]", "the floor's edge"); "" when free.
    const std::string &blocker() const { return blocker_; }
    // The obstacle the footprint overlaps at the current pose, or "".
    std::string overlapping() const;

    // The speed a command asks of a track, m/s.
    double target_speed(double command) const;

    void save(StateWriter &w) const;
    void load(StateReader &r);

private:
    int blocking(const Pose &from, const Pose &to, double gap) const;
    void gather_near(double moved, double gap);
    std::string obstacle_name(int index) const;

    void index_walls();
    int column_of(double x) const;
    int row_of(double y) const;

    const WorldSetup &world_;
    // The walls by the cells of a grid over the floor that their extents
    // overlap: a step looks only at those around the robot.
    double cell_ = 1;
    int columns_ = 1, rows_ = 1;
    std::vector<uint32_t> cell_start_; // by cell, into cell_walls_
    std::vector<int> cell_walls_;
    std::vector<uint32_t> seen_; // by wall: the last look that took it
    uint32_t look_ = 0;
    std::vector<int> candidates_;
    Pose pose_;
    double left_ = 0, right_ = 0;
    bool blocked_ = false;
    std::string blocker_;
    std::vector<int> near_; // the obstacles this step can reach
};

// ---- Geometry shared with the camera and the map --------------------------

struct Vec {
    double x, y;
};

// The footprint's corners at a pose, counter-clockwise.
void footprint(const WorldSetup &world, const Pose &p, Vec corners[4]);

} // namespace robosim
