// The world the robot drives in (--world FILE): it owns the robot's pose,
// moves it by the motors' commands on virtual time, and is the camera's
// picture source while it is loaded.
//
// Time: the pose is integrated in steps of 1 ms on the virtual clock (and
// shorter ones up to each moment something looks at it: a motor command, a
// camera frame, a current reading, the 100 ms pose tick). Those moments
// are the same on every run of the same image and inputs, so the path is
// too.
//
// A track's command: its signed speed (ZOPI_SetMotorLeft/Right) if that is
// not 0, else full speed in its direction while its bit of the motor
// control set is on (ZOPI_MotorCtrl), else 0.
//
// Outputs: trace events "pose" (x, y in metres, heading in degrees) at
// every motor change, collision and every 100 ms; --world-png FILE, the map
// at the end; the pose columns of --timeline; channels 2 and 3 read the
// stall current while that track is driven and the robot is blocked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/core/sim.h"
#include "sim/world/world_file.h"
#include "sim/world/world_motion.h"
#include "sim/world/world_view.h"

namespace robosim {

class World : public Device {
public:
    static constexpr uint64_t kStepNs = 1000000;   // longest integration step
    static constexpr uint64_t kTickNs = 100000000; // pose events at least this often

    struct Settings {
        std::string path; // --world FILE
        std::string png;  // --world-png FILE
        int png_size = 800; // pixels of the map's longer side
    } settings;

    explicit World(Sim &sim);
    const char *name() const override { return "world"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    std::function<void()> timed(uint32_t tag, uint64_t arg) override;
    void add_options(Options &o) override;
    std::string start() override;
    void finish() override;
    void summarize(Summary &out) const override;

    // A world file was given (true from the command line on, before start).
    bool given() const { return !settings.path.empty(); }
    bool loaded() const { return motion_ != nullptr; }

    // Read-only views for outputs and front ends; valid once loaded. They
    // show the state as last brought up to date and move nothing.
    const WorldSetup &setup() const { return setup_; }
    const Pose &pose() const { return motion_->pose(); }
    const std::vector<Vec> &path() const { return path_; }
    uint64_t collisions() const { return collisions_; }

    // Brings the world up to virtual time now; returns the pose.
    const Pose &pose_now();

private:
    void sync(uint64_t t_ns);
    void read_commands();
    void trace_pose(const char *cause);
    void tick();
    void render(uint8_t *frame);

    WorldSetup setup_;
    std::unique_ptr<Motion> motion_;
    std::unique_ptr<WorldView> view_;
    uint64_t time_ = 0;
    double left_command_ = 0, right_command_ = 0;
    std::vector<Vec> path_;
    double driven_ = 0; // metres
    uint64_t collisions_ = 0;
};

// Pose fields as text: metres with 4 decimals, degrees with 2.
std::string metres_text(double m);
std::string degrees_text(double radians);

} // namespace robosim
