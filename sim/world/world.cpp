#include "sim/world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Internals/layout/motor_bits.h"
#include "sim/devices/camera.h"
#include "sim/core/clock.h"
#include "sim/devices/drive.h"
#include "sim/world/world_map.h"

namespace robosim {

namespace {

constexpr double kPathSpacing = 0.005; // metres between the path's points
constexpr size_t kMostPathPoints = 200000;

std::string fixed(double v, int decimals)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v + 0.0);
    std::string s = buf;
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1); // no "-0.0000"
    return s;
}

} // namespace

std::string metres_text(double m) { return fixed(m, 4); }
std::string degrees_text(double radians) { return fixed(radians * 180 / 3.14159265358979323846, 2); }

World::World(Sim &sim) : Device(sim)
{
    sim.device<Camera>().scene(
        "world", [this] { return given(); },
        [this](uint64_t t, uint8_t *frame) {
            sync(t);
            render(frame);
        });
    sim.readout().has_world = [this] { return given(); };
    sim.readout().map = [this](int pixels) {
        if (!loaded()) return Picture(1, 1);
        return draw_map(setup_, path_, pose(), map_scale(setup_, pixels));
    };
    sim.readout().pose = [this]() -> std::optional<PoseReading> {
        if (!loaded()) return std::nullopt;
        return PoseReading{pose().x, pose().y, pose().heading};
    };
}

void World::add_options(Options &o)
{
    o.group("World");
    o.text("world", "FILE", "drive in the world of this JSON file (floor, walls, markers, start pose, robot, camera)",
           settings.path, Options::Input);
    o.text("world-png", "FILE", "write the world's map with the path driven and the final pose as PNG at the end",
           settings.png, Options::Output);
}

std::string World::start()
{
    if (!given()) return settings.png.empty() ? "" : "--world-png needs --world";
    if (std::string err = check_output_file(settings.png, "--world-png"); !err.empty()) return err;
    if (std::string err = load_world(settings.path, setup_); !err.empty()) return err;
    motion_ = std::make_unique<Motion>(setup_);
    view_ = std::make_unique<WorldView>(setup_);
    if (std::string o = motion_->overlapping(); !o.empty())
        return settings.path + ": start: the robot's footprint there overlaps " + o;
    time_ = sim_.clock().now();
    path_.push_back({pose().x, pose().y});
    sim_.device<Drive>().on_change([this](const Drive::Change &c) {
        if (!c.motors) return;
        sync(sim_.clock().now());
        const double l = left_command_, r = right_command_;
        read_commands();
        if (l != left_command_ || r != right_command_) trace_pose("motor");
    });
    sim_.device<Drive>().stall_source([this](bool left) {
        sync(sim_.clock().now());
        return motion_->blocked() && (left ? left_command_ : right_command_) != 0;
    });
    trace_pose("start");
    sim_.clock().schedule((time_ / kTickNs + 1) * kTickNs, *this, 0);
    return "";
}

void World::read_commands()
{
    const Drive::State &s = sim_.device<Drive>().state();
    const double full = setup_.robot.full_speed_value;
    auto command = [&](int32_t speed, uint32_t on, uint32_t forward) {
        if (speed != 0) return double(speed);
        if (s.ctrl & on) return (s.ctrl & forward) ? full : -full;
        return 0.0;
    };
    left_command_ = command(s.left, MOTOR_LEFT_ON, MOTOR_LEFT_FORWARD);
    right_command_ = command(s.right, MOTOR_RIGHT_ON, MOTOR_RIGHT_FORWARD);
}

void World::sync(uint64_t t)
{
    while (time_ < t) {
        const uint64_t next = std::min(t, (time_ / kStepNs + 1) * kStepNs);
        const bool was_blocked = motion_->blocked();
        const Pose before = motion_->pose();
        motion_->step(double(next - time_) * 1e-9, left_command_, right_command_);
        time_ = next;
        const Pose &now = motion_->pose();
        driven_ += std::hypot(now.x - before.x, now.y - before.y);
        if (motion_->blocked() && !was_blocked) {
            collisions_++;
            trace_pose("collision");
        }
        const Vec last = path_.back();
        if (std::hypot(now.x - last.x, now.y - last.y) >= kPathSpacing) {
            if (path_.size() >= kMostPathPoints) {
                // Keep every other point: the map stays the same shape, memory stays bounded.
                for (size_t i = 1; 2 * i < path_.size(); i++) path_[i] = path_[2 * i];
                path_.resize((path_.size() + 1) / 2);
            }
            path_.push_back({now.x, now.y});
        }
    }
}

const Pose &World::pose_now()
{
    sync(sim_.clock().now());
    return pose();
}

void World::trace_pose(const char *cause)
{
    if (!sim_.trace().wanted(events::Pose::name)) return;
    const Pose &p = pose();
    using events::Pose;
    auto line = sim_.trace().event<Pose>();
    line.set(Pose::cause, cause)
        .set(Pose::x, metres_text(p.x))
        .set(Pose::y, metres_text(p.y))
        .set(Pose::heading, degrees_text(p.heading));
    // A collision is found when the world is next brought up to date; its own time goes with it.
    if (std::string(cause) == "collision")
        line.set(Pose::at, seconds_text(time_)).set(Pose::obstacle, motion_->blocker());
    line.set(Pose::blocked, motion_->blocked());
}

void World::tick()
{
    sync(sim_.clock().now());
    trace_pose("tick");
    sim_.clock().schedule((time_ / kTickNs + 1) * kTickNs, *this, 0);
}

void World::render(uint8_t *frame)
{
    view_->frame(pose(), sim_.device<Drive>().state().ir_on, frame);
}

void World::finish()
{
    if (!loaded()) return;
    sync(sim_.clock().now());
    if (settings.png.empty()) return;
    std::vector<Vec> path = path_;
    path.push_back({pose().x, pose().y});
    try {
        write_png(settings.png, draw_map(setup_, path, pose(), map_scale(setup_, settings.png_size)));
    } catch (const std::exception &e) {
        sim_.output_failed(std::string("--world-png: cannot write the map: ") + e.what());
    }
}

void World::summarize(Summary &out) const
{
    if (!loaded()) return;
    const Pose &p = pose();
    std::string text = std::filesystem::path(settings.path).filename().string() + ": " + metres_text(driven_) +
                       " m driven, " + grouped(collisions_) + (collisions_ == 1 ? " collision" : " collisions") +
                       "; now x " + metres_text(p.x) + ", y " + metres_text(p.y) + ", heading " +
                       degrees_text(p.heading);
    out.add("world", text);
}

void World::save(StateWriter &w) const
{
    w.flag(loaded());
    if (!loaded()) return;
    motion_->save(w);
    w.u64(time_);
    w.f64(left_command_);
    w.f64(right_command_);
    w.u64(path_.size());
    for (const Vec &v : path_) {
        w.f64(v.x);
        w.f64(v.y);
    }
    w.f64(driven_);
    w.u64(collisions_);
}

void World::load(StateReader &r)
{
    if (r.flag() != loaded()) return r.fail();
    if (!loaded()) return;
    motion_->load(r);
    time_ = r.u64();
    left_command_ = r.f64();
    right_command_ = r.f64();
    path_.clear();
    for (uint64_t n = r.count(16); n > 0; n--) {
        double x = r.f64();
        path_.push_back({x, r.f64()});
    }
    driven_ = r.f64();
    collisions_ = r.u64();
}

std::function<void()> World::timed(uint32_t, uint64_t)
{
    return [this] { tick(); };
}

} // namespace robosim
