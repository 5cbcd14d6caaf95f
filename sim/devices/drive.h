// The drive motors, the infrared light, the battery and the analogue
// inputs. Motor speeds, the motor control bit set and the light are
// recorded against virtual time (trace events "motor", "motor_ctrl", "ir");
// the readings come from settings.
#pragma once

#include <functional>
#include <map>

#include "Internals/layout/motor_bits.h"
#include "sim/core/sim.h"

namespace robosim {

class Drive : public Device {
public:
    struct Settings {
        uint32_t battery = 40000;          // raw reading; GetBatteryVoltage gives it >> 3
        uint32_t motor_current = 120;      // channels 2 and 3 while that motor runs
        uint32_t stall_current = 900;      // and while it is driven but blocked (in a world)
        std::map<uint32_t, uint32_t> adc;  // fixed readings by channel
    } settings;

    struct State {
        bool open = false;     // ZOPI_MotorOpen .. ZOPI_MotorClose
        int32_t left = 0, right = 0;
        uint32_t ctrl = 0;     // last ZOPI_MotorCtrl bit set
        bool ir_control = false;
        bool ir_on = false;
    };

    explicit Drive(Sim &sim);
    const char *name() const override { return "drive"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    void add_options(Options &o) override;
    void summarize(Summary &out) const override;
    void show(Control::Snapshot &s) const override
    {
        s.left = state_.left;
        s.right = state_.right;
        s.motor_ctrl = state_.ctrl;
        s.motors_open = state_.open;
        s.light = state_.ir_on;
        s.battery = settings.battery;
    }
    const State &state() const { return state_; }
    uint64_t ir_on_ns() const; // total time the light was on
    // Whether a track (left or right) is driven but cannot move; set by the
    // world, read for the current of channels 2 and 3.
    void stall_source(std::function<bool(bool left)> fn) { stalled_ = std::move(fn); }

private:
    bool left_running() const { return state_.left != 0 || (state_.ctrl & MOTOR_LEFT_ON); }
    bool right_running() const { return state_.right != 0 || (state_.ctrl & MOTOR_RIGHT_ON); }
    void set_ir(bool on);
    uint32_t current(bool left, bool running) const;
    State state_;
    std::function<bool(bool left)> stalled_;
    uint64_t speed_changes_ = 0, ctrl_changes_ = 0, ir_switches_ = 0;
    bool closed_once_ = false; // ZOPI_MotorClose has been called
    uint64_t ir_since_ = 0, ir_total_ = 0;
};

} // namespace robosim
