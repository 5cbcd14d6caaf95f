#include "sim/outputs/timeline.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "sim/core/clock.h"
#include "sim/devices/drive.h"
#include "sim/world/world.h"

namespace robosim {

namespace {

// The services the timeline records, by the event name of their row.
const std::map<std::string, std::string, std::less<>> kEvents = {
    {"ZOPI_MotorOpen", "motor_open"}, {"ZOPI_MotorClose", "motor_close"}, {"ZOPI_MotorCtrl", "motor_ctrl"},
    {"ZOPI_SetMotorLeft", "left"},    {"ZOPI_SetMotorRight", "right"},    {"ZOPI_GetIRCtrl", "ir_control"},
    {"ZOPI_QuitIRCtrl", "ir_release"}, {"ZOPI_IRon", "ir_on"},           {"ZOPI_IRoff", "ir_off"},
};

} // namespace

Timeline::Timeline(Sim &sim) : Device(sim) {}

void Timeline::add_options(Options &o)
{
    o.group("Outputs");
    o.text("timeline", "FILE",
           "write the motors and the infrared light against virtual time as CSV: time_s,event,left,right,ir",
           settings.path);
}

std::string Timeline::start()
{
    if (settings.path.empty()) return "";
    out_.open(settings.path, std::ios::binary | std::ios::trunc);
    if (!out_) return "cannot write " + settings.path + ": " + std::strerror(errno);
    out_ << "time_s,event,left,right,ir" << (sim_.device<World>().given() ? ",x,y,heading" : "") << '\n';
    sim_.services().observe([this](const ServiceCall &c) {
        if (!c.info) return;
        auto it = kEvents.find(c.info->name);
        if (it != kEvents.end()) row(it->second);
    });
    return "";
}

void Timeline::row(const std::string &event)
{
    const Drive::State &s = sim_.device<Drive>().state();
    out_ << seconds_text(sim_.clock().now()) << ',' << event << ',' << s.left << ',' << s.right << ','
         << (s.ir_on ? 1 : 0);
    if (World &w = sim_.device<World>(); w.loaded()) {
        const Pose &p = w.pose_now();
        out_ << ',' << metres_text(p.x) << ',' << metres_text(p.y) << ',' << degrees_text(p.heading);
    }
    out_ << '\n';
    rows_++;
}

void Timeline::finish()
{
    if (!out_.is_open()) return;
    if (sim_.device<World>().loaded()) row("end");
    errno = 0;
    out_.close();
    if (out_.fail()) {
        sim_.output_failed("the timeline " + settings.path + " could not be written in full" +
                           (errno ? std::string(": ") + std::strerror(errno) : std::string()));
    }
}

void Timeline::save(StateWriter &w) const
{
    w.u64(rows_);
    w.u64(out_.is_open() ? uint64_t(const_cast<std::ofstream &>(out_).tellp()) : 0);
}

void Timeline::load(StateReader &r)
{
    rows_ = r.u64();
    uint64_t bytes = r.u64();
    // Rewound, the file loses the rows of the dropped future; resumed, it
    // goes on from its own header.
    if (!out_.is_open() || !r.rewinding()) return;
    out_.flush();
    std::error_code ec;
    std::filesystem::resize_file(settings.path, bytes, ec);
    out_.seekp(std::streamoff(bytes));
}

} // namespace robosim
