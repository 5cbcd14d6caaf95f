#include "sim/devices/drive.h"

#include <map>

#include "sim/core/clock.h"

namespace robosim {

namespace {

// The drive's services, by the short name their changes go by.
const std::map<std::string, Drive::Change, std::less<>> kChanges = {
    {"ZOPI_MotorOpen", {"motor_open", true}}, {"ZOPI_MotorClose", {"motor_close", true}},
    {"ZOPI_MotorCtrl", {"motor_ctrl", true}}, {"ZOPI_SetMotorLeft", {"left", true}},
    {"ZOPI_SetMotorRight", {"right", true}},  {"ZOPI_GetIRCtrl", {"ir_control", false}},
    {"ZOPI_QuitIRCtrl", {"ir_release", false}}, {"ZOPI_IRon", {"ir_on", false}},
    {"ZOPI_IRoff", {"ir_off", false}},
};

} // namespace

void Drive::on_change(std::function<void(const Change &)> fn)
{
    // Watched only once someone listens: a run without them pays nothing.
    if (change_consumers_.empty()) {
        sim_.services().observe([this](const ServiceCall &c) {
            if (!c.info) return;
            auto it = kChanges.find(c.info->name);
            if (it == kChanges.end()) return;
            for (auto &consumer : change_consumers_) consumer(it->second);
        });
    }
    change_consumers_.push_back(std::move(fn));
}

Drive::Drive(Sim &sim) : Device(sim)
{
    Services &s = sim.services();
    auto motor_event = [this] {
        using events::Motor;
        sim_.trace().event<Motor>().set(Motor::left, state_.left).set(Motor::right, state_.right);
    };
    s.handle("ZOPI_MotorOpen", [this](ServiceCall &) {
        state_.open = true;
        sim_.trace().event<events::MotorOpen>();
    });
    s.handle("ZOPI_MotorClose", [this](ServiceCall &) {
        state_.open = false;
        closed_once_ = true;
        sim_.trace().event<events::MotorClose>();
    });
    // A speed set while the motors are closed goes nowhere on the robot.
    auto check_open = [this](ServiceCall &c) {
        if (state_.open) return;
        sim_.misuse("motors without OpenMotors",
                    "a motor speed of " + std::to_string(c.arg(0)) + " was set " +
                        (closed_once_ ? "after CloseMotors" : "before OpenMotors") + "; the motors were not open",
                    sim_.caller());
    };
    s.handle("ZOPI_SetMotorLeft", [this, motor_event, check_open](ServiceCall &c) {
        check_open(c);
        if (state_.left != c.arg(0)) speed_changes_++;
        state_.left = c.arg(0);
        motor_event();
    });
    s.handle("ZOPI_SetMotorRight", [this, motor_event, check_open](ServiceCall &c) {
        check_open(c);
        if (state_.right != c.arg(0)) speed_changes_++;
        state_.right = c.arg(0);
        motor_event();
    });
    s.handle("ZOPI_MotorCtrl", [this](ServiceCall &c) {
        if (state_.ctrl != c.w[0]) ctrl_changes_++;
        state_.ctrl = c.w[0];
        using events::MotorCtrl;
        sim_.trace()
            .event<MotorCtrl>()
            .set(MotorCtrl::bits, c.w[0])
            .set(MotorCtrl::right_on, c.w[0] & MOTOR_RIGHT_ON)
            .set(MotorCtrl::right_forward, c.w[0] & MOTOR_RIGHT_FORWARD)
            .set(MotorCtrl::left_on, c.w[0] & MOTOR_LEFT_ON)
            .set(MotorCtrl::left_forward, c.w[0] & MOTOR_LEFT_FORWARD);
    });
    s.handle("ZOPI_GetIRCtrl", [this](ServiceCall &) { state_.ir_control = true; });
    s.handle("ZOPI_QuitIRCtrl", [this](ServiceCall &) { state_.ir_control = false; });
    s.handle("ZOPI_IRon", [this](ServiceCall &) { set_ir(true); });
    s.handle("ZOPI_IRoff", [this](ServiceCall &) { set_ir(false); });
    s.handle("ZOPI_ReadBatteryVoltage", [this](ServiceCall &c) { c.set_result(settings.battery); });
    s.handle("ZOPI_ReadADC", [this](ServiceCall &c) {
        uint32_t ch = c.w[0];
        auto it = settings.adc.find(ch);
        uint32_t v = 0;
        if (it != settings.adc.end()) v = it->second;
        else if (ch == 2) v = current(true, left_running());
        else if (ch == 3) v = current(false, right_running());
        c.set_result(v);
    });
}

uint32_t Drive::current(bool left, bool running) const
{
    if (!running) return 0;
    return stalled_ && stalled_(left) ? settings.stall_current : settings.motor_current;
}

void Drive::set_ir(bool on)
{
    uint64_t now = sim_.clock().now();
    if (!state_.ir_control) {
        sim_.misuse("light without OpenIR",
                    std::string("the infrared light was switched ") + (on ? "on" : "off") +
                        " without OpenIR first: the firmware does not hand over its control until then",
                    sim_.caller());
    }
    if (on != state_.ir_on) {
        ir_switches_++;
        if (on) ir_since_ = now;
        else ir_total_ += now - ir_since_;
    }
    state_.ir_on = on;
    sim_.trace().event<events::Ir>().set(events::Ir::on, on).set(events::Ir::control, state_.ir_control);
}

uint64_t Drive::ir_on_ns() const
{
    return ir_total_ + (state_.ir_on ? sim_.clock().now() - ir_since_ : 0);
}

void Drive::add_options(Options &o)
{
    o.group("Motors, light and readings");
    o.number("battery", "RAW", "battery reading of ZOPI_ReadBatteryVoltage (default 40000)", settings.battery);
    o.number("motor-current", "RAW", "reading of channels 2 and 3 while that motor runs (default 120)",
             settings.motor_current);
    o.number("stall-current", "RAW",
             "reading of channels 2 and 3 while that motor is driven against an obstacle of the world (default 900)",
             settings.stall_current);
    o.add("adc", "CH=VALUE", "fixed reading of one analogue channel; may be repeated", [this](const std::string &v) {
        size_t eq = v.find('=');
        uint64_t ch, val;
        if (eq == std::string::npos || !parse_uint(v.substr(0, eq), ch) || !parse_uint(v.substr(eq + 1), val) || ch > 255 ||
            val > 0xFFFFFFFFull) {
            return std::string("--adc wants CHANNEL=VALUE, channel 0 to 255");
        }
        settings.adc[uint32_t(ch)] = uint32_t(val);
        return std::string();
    });
    o.repeatable("adc");
}

void Drive::summarize(Summary &out) const
{
    if (speed_changes_ || ctrl_changes_) {
        out.add("motors", grouped(speed_changes_) + " speed changes, " + grouped(ctrl_changes_) +
                              " control changes; now left " + std::to_string(state_.left) + ", right " +
                              std::to_string(state_.right) + (state_.open ? ", open" : ""));
    }
    if (ir_switches_) {
        out.add("infrared", grouped(ir_switches_) + " switches, on for " + seconds_text(ir_on_ns()) + " s");
    }
}

void Drive::save(StateWriter &w) const
{
    w.flag(state_.open);
    w.i64(state_.left);
    w.i64(state_.right);
    w.u32(state_.ctrl);
    w.flag(state_.ir_control);
    w.flag(state_.ir_on);
    w.u64(settings.adc.size());
    for (auto [ch, v] : settings.adc) {
        w.u32(ch);
        w.u32(v);
    }
    w.u64(speed_changes_);
    w.u64(ctrl_changes_);
    w.u64(ir_switches_);
    w.u64(ir_since_);
    w.u64(ir_total_);
    w.flag(closed_once_);
}

void Drive::load(StateReader &r)
{
    state_.open = r.flag();
    state_.left = int32_t(r.i64());
    state_.right = int32_t(r.i64());
    state_.ctrl = r.u32();
    state_.ir_control = r.flag();
    state_.ir_on = r.flag();
    settings.adc.clear();
    for (uint64_t n = r.count(8); n > 0; n--) {
        uint32_t ch = r.u32();
        settings.adc[ch] = r.u32();
    }
    speed_changes_ = r.u64();
    ctrl_changes_ = r.u64();
    ir_switches_ = r.u64();
    ir_since_ = r.u64();
    ir_total_ = r.u64();
    closed_once_ = r.flag();
}

} // namespace robosim
