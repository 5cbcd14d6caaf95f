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

} // namespace

Timeline::Timeline(Sim &sim) : Device(sim) {}

void Timeline::add_options(Options &o)
{
    o.group("Outputs");
    o.text("timeline", "FILE",
           "write the motors and the infrared light against virtual time as CSV: time_s,event,left,right,ir",
           settings.path, Options::Output);
    o.add("timeline-limit", "BYTES", "stop writing the timeline past this size, with a warning; 0 for no limit "
          "(default 256M)", [this](const std::string &v) {
              if (!parse_size(v, settings.limit)) return std::string("--timeline-limit wants bytes such as 64M");
              return std::string();
          }, Options::Output);
}

std::string Timeline::start()
{
    if (settings.path.empty()) return "";
    out_.open(settings.path, std::ios::binary | std::ios::trunc);
    if (!out_) return "cannot write " + settings.path + ": " + std::strerror(errno);
    const std::string header = std::string("time_s,event,left,right,ir") + (sim_.device<World>().given() ? ",x,y,heading" : "") + '\n';
    out_ << header;
    bytes_ = header.size();
    sim_.device<Drive>().on_change([this](const Drive::Change &c) { row(c.name); });
    return "";
}

void Timeline::row(const std::string &event)
{
    if (stopped_) return;
    const Drive::State &s = sim_.device<Drive>().state();
    std::string line = seconds_text(sim_.clock().now()) + ',' + event + ',' + std::to_string(s.left) + ',' +
                       std::to_string(s.right) + ',' + (s.ir_on ? "1" : "0");
    if (World &w = sim_.device<World>(); w.loaded()) {
        const Pose &p = w.pose_now();
        line += ',' + metres_text(p.x) + ',' + metres_text(p.y) + ',' + degrees_text(p.heading);
    }
    line += '\n';
    // Whole rows only, so the file stays a CSV a reader can take.
    if (settings.limit && bytes_ + line.size() > settings.limit) {
        stopped_ = true;
        sim_.warn("timeline", settings.path + " reached its limit of " + std::to_string(settings.limit) +
                                  " bytes (--timeline-limit); later rows are not written");
        return;
    }
    out_ << line;
    bytes_ += line.size();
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
    w.flag(stopped_);
    w.u64(out_.is_open() ? uint64_t(const_cast<std::ofstream &>(out_).tellp()) : 0);
}

void Timeline::load(StateReader &r)
{
    rows_ = r.u64();
    const bool stopped = r.flag();
    uint64_t bytes = r.u64();
    // Rewound, the file loses the rows of the dropped future; resumed, it
    // goes on from its own header.
    if (!out_.is_open() || !r.rewinding()) return;
    bytes_ = bytes;
    stopped_ = stopped;
    out_.flush();
    std::error_code ec;
    std::filesystem::resize_file(settings.path, bytes, ec);
    out_.seekp(std::streamoff(bytes));
}

} // namespace robosim
