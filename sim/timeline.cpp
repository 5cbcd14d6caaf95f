#include "sim/timeline.h"

#include <cerrno>
#include <cstring>
#include <map>

#include "sim/clock.h"
#include "sim/drive.h"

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
    out_ << "time_s,event,left,right,ir\n";
    sim_.services().observe([this](const ServiceCall &c) {
        if (!c.info) return;
        auto it = kEvents.find(c.info->name);
        if (it == kEvents.end()) return;
        const Drive::State &s = sim_.device<Drive>().state();
        out_ << seconds_text(sim_.clock().now()) << ',' << it->second << ',' << s.left << ',' << s.right << ','
             << (s.ir_on ? 1 : 0) << '\n';
        rows_++;
    });
    return "";
}

void Timeline::finish()
{
    if (!out_.is_open()) return;
    errno = 0;
    out_.close();
    if (out_.fail()) {
        sim_.output_failed("the timeline " + settings.path + " could not be written in full" +
                           (errno ? std::string(": ") + std::strerror(errno) : std::string()));
    }
}

} // namespace robosim
