// The control interface of a run: the one place where front ends (the live
// page, a debugger, scenarios, record and replay) meet the run.
//
// Threads. The run stays on one thread and deterministic. Any other thread
// talks to it only through post()/ask(): a request is a function that the
// run thread applies between two slices of the main program (or while the
// run is paused or ended and held open), never inside a device. snapshot()
// is the only other call that is safe from any thread.
//
// States. Running; Paused (the run thread waits here for requests, virtual
// time stands still); Ended (the run is over; when held open, the run
// thread keeps serving requests until close()). pause, resume, step N
// camera frames and run until a virtual time are requests like any other.
//
// Inputs. Keys from any front end go through input(): it applies them at
// the current virtual time, records them in the input log (inputs()), and
// the guest sees them as it sees scripted keys, so they reach the trace the
// same way. Each entry keeps the virtual time and the instruction count at
// which it was applied, the exact point a replay needs. While a recording
// is replayed its inputs are the only ones, and after the end there are
// none: a front end's input is then refused, with the reason.
//
// Events. subscribe() hands a function every trace event (its kind and the
// whole JSON line), whether or not --trace writes a file; a front end that
// shows a few kinds names them, so that the others cost nothing. The kinds
// and their fields are the catalogue's (sim/core/events.h): a front end
// declares what it reads as an events::Listener and reads through it. It
// runs on the run thread: copy what is needed into a buffer of your own and
// return.
//
// Time. speed() paces virtual time to wall time (1 = real time, 0 = as fast
// as possible) by waiting between slices only. Once a front end is
// attached, or the run is paced, slices also end at every tick (a few ms of
// virtual time) so that requests are served promptly (a sleep is cut at
// ticks only when paced: unpaced it takes no wall time); the tick is no
// clock event, the guest and the trace never see it, and a run with or
// without it makes the same trace.
//
// Extending it: a new kind of request is a run-thread method posted as a
// lambda (see pause()); a new stop condition adds to deadline() and to the
// checks in boundary().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/state.h"
#include "sim/core/trace.h"

namespace robosim {

class Sim;
class Options;

class Control {
public:
    enum class State { Running, Paused, Ended };
    static const char *state_name(State s);

    // Speeds a run may be paced at: 0 (as fast as possible), or this range;
    // slower would leave a run standing for days, faster is unpaced anyway.
    static constexpr double kMinSpeed = 0.001, kMaxSpeed = 1000;
    static constexpr const char *kSpeedRange = "wants 0 (as fast as possible) or a number from 0.001 to 1000";
    static bool speed_allowed(double x);

    // What a front end shows; refreshed at every slice boundary while a
    // front end is attached.
    struct Snapshot {
        State state = State::Running;
        uint64_t pauses = 0;        // times the run has come to a stop so far
        uint64_t time_ns = 0;
        uint64_t instructions = 0;
        int status = -1;            // exit status once ended, -1 before
        std::string outcome;        // "running", "clean exit", ...
        std::string message;        // the result line once ended
        int32_t left = 0, right = 0; // motor speeds
        uint32_t motor_ctrl = 0;
        bool motors_open = false;
        bool light = false;
        uint32_t battery = 0;       // raw battery reading
        uint32_t keys = 0;          // key mask held now
        uint64_t frames_sent = 0;   // command frames sent to the remote
        uint64_t frames_drawn = 0;  // frames the remote drew
        uint64_t camera_frames = 0; // per-frame routine calls
        uint64_t warnings = 0;
        double speed = 0;
        // The stretch of virtual time a seek can reach (history kept only).
        bool history = false;
        uint64_t history_from_ns = 0, history_to_ns = 0;
        uint64_t moments = 0;
    };

    struct Input {
        // Keys, or a decision about the radio link: DropAck loses the
        // acknowledgements of the next `count` sound frames.
        enum Kind { Press, Hold, Release, DropAck } kind = Press;
        // The kinds' names, as scenarios, recordings and messages write
        // them: "press", "hold", "release", "drop-ack".
        static const char *kind_name(Kind kind);
        // False for a word that names no kind.
        static bool kind_named(std::string_view word, Kind &kind);
        uint32_t mask = 0;        // key mask as in --keys
        uint64_t length_ns = 0;   // Press only; 0: the keys' default (--key-hold)
        std::string source;       // "live", "gdb", "replay", ...
        uint64_t time_ns = 0;     // filled in when applied
        uint64_t instructions = 0;
        uint32_t count = 0;       // DropAck only
    };

    explicit Control(Sim &sim);
    Control(const Control &) = delete;
    Control &operator=(const Control &) = delete;
    ~Control();

    void add_options(Options &o);

    // ---- From any thread ----------------------------------------------------
    // Runs fn on the run thread at the next slice boundary (or at once while
    // paused or held open). Dropped once the run is closed.
    void post(std::function<void()> fn);
    // The same, with an answer; the future is broken if the run closes
    // before the request is served.
    template <class F> auto ask(F fn) -> std::future<decltype(fn())>
    {
        using T = decltype(fn());
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        post([promise, fn = std::move(fn)]() mutable {
            if constexpr (std::is_void_v<T>) {
                fn();
                promise->set_value();
            } else {
                promise->set_value(fn());
            }
        });
        return future;
    }
    void pause() { post([this] { pause_now(); }); }
    void resume() { post([this] { resume_now(); }); }
    void step_frames(uint64_t n) { post([this, n] { step_frames_now(n); }); }
    void run_until(uint64_t t_ns) { post([this, t_ns] { run_until_now(t_ns); }); }
    void set_speed(double x) { post([this, x] { set_speed_now(x); }); }
    void input(Input in) { post([this, in = std::move(in)] { (void)input_now(in); }); }
    // Lets a held-open run end; a paused run goes on running.
    void close();
    // Ends the run as a budget would, for a signal (its number): the run
    // stops at its next look, a paused or held one included.
    void stop(int signal);
    const std::atomic<int> &stop_signal() const { return stop_signal_; }
    Snapshot snapshot() const;

    // ---- On the run thread (before or during the run) ------------------------
    // A front end is there: ticks on, snapshots refreshed; hold_open keeps
    // the run in Ended until close().
    void attach(bool hold_open);
    bool attached() const { return attached_; }
    // Every trace event, or with `wants` those of the kinds it accepts.
    void subscribe(Trace::Subscriber fn, Trace::Wants wants = {});
    void pause_now();
    void resume_now();
    void step_frames_now(uint64_t n);
    void run_until_now(uint64_t t_ns);
    void set_speed_now(double x);
    // "" when applied, else why the input is refused.
    std::string input_now(Input in);
    // One of the recording's own inputs, during a replay.
    void replay_input_now(Input in);
    // Runs fn on the run thread at the first slice boundary at or after
    // virtual time t, in the order given for equal times: a scenario's
    // steps and presses, a replay's inputs. Slices end in time for it.
    void at_time_now(uint64_t t_ns, std::function<void()> fn);
    // The run's virtual-time budget becomes t (a front end that knows when
    // the run is done: a scenario's last step).
    // `why` says what ends the run then, in the result line in place of the
    // used-up budget ("the scenario ended at its last step, 2 s").
    void set_time_budget_now(uint64_t t_ns, const std::string &why = "");
    // The virtual-time budget the command line gave, 0 when none (or 0) was
    // given: a front end may shorten that budget, never lengthen it.
    uint64_t given_time_budget() const;
    void input_at_now(uint64_t t_ns, Input in)
    {
        at_time_now(t_ns, [this, in = std::move(in)] { (void)input_now(in); });
    }
    // The inputs come from a recording: front ends add none of their own.
    void set_replaying() { replaying_ = true; }
    bool replaying() const { return replaying_; }
    State state() const { return state_; }
    double speed() const { return speed_; }
    bool speed_set() const { return speed_set_; } // given on the command line
    const std::vector<Input> &inputs() const { return inputs_; }
    // Why a front end's input would be refused now, or "".
    std::string input_refused() const;
    Snapshot take_snapshot() const;

    // ---- Time travel (on the run thread) ----------------------------------------
    // The input log goes with a snapshot of the run.
    void save(StateWriter &w) const;
    void load(StateReader &r);
    // After a rewind: the inputs the run had been given past that moment,
    // applied again at their exact instruction counts until a front end
    // gives an input of its own, which starts a new branch (the rest is dropped).
    void replay_future(std::vector<Input> future);
    const std::deque<Input> &future_inputs() const { return future_; }
    // No front end's timed step waits (a moment cannot hold those).
    bool at_rest() const { return timed_.empty(); }
    // The instruction count at which the next slice must end at the latest.
    uint64_t instruction_deadline() const { return future_.empty() ? UINT64_MAX : future_.front().instructions; }
    // Called when a front end's input drops the future (the history drops its later moments).
    void on_fork(std::function<void()> fn) { on_fork_ = std::move(fn); }

    // ---- The run's hooks (Sim::load, Sim::run) --------------------------------
    // The image is loaded: what snapshot() shows is refreshed.
    void refresh();
    // At every slice boundary, after due events: serves requests, stops at
    // a step's or a run-until's target, waits while paused, paces.
    void boundary();
    // An instruction-level stop (a debugger's breakpoint, step, watchpoint,
    // fault; Sim::on_halt): paused inside the slice, serving requests until
    // one resumes the run (or the run is closed).
    void halt();
    // Virtual time at which the next slice (or stretch of sleep) must end
    // at the latest.
    uint64_t deadline(uint64_t now, bool asleep = false) const;
    // The run is over (Sim::run, at its end): state Ended.
    void ended();
    // After the result is out: while a front end holds the run open, serves
    // requests until close() or stop().
    void hold();

private:
    using WallClock = std::chrono::steady_clock;
    bool active() const;
    void serve(); // runs the posted requests
    void wait_for_request(WallClock::time_point until);
    void publish();
    std::optional<WallClock::time_point> pace_target();
    bool closing() const;
    void finish();
    void enter(Input in); // stamped with now, forks a rewound run's future, applied

    Sim &sim_;
    State state_ = State::Running;
    double speed_ = 0;
    bool speed_set_ = false;
    bool attached_ = false;
    bool replaying_ = false;
    bool hold_open_ = false;
    uint64_t tick_ns_ = 0;             // 0: no tick
    uint64_t stop_at_ = UINT64_MAX;    // a step's or a run-until's target
    uint64_t pauses_ = 0;
    std::vector<Input> inputs_;
    std::deque<Input> future_; // replay_future
    std::function<void()> on_fork_;
    void apply(Input in);
    std::multimap<uint64_t, std::function<void()>> timed_; // at_time_now, by time
    bool based_ = false;    // wall0_ and virtual0_ hold a pacing start
    WallClock::time_point wall0_;
    uint64_t virtual0_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> mailbox_;
    std::atomic<bool> posted_{false};
    std::atomic<int> stop_signal_{0};
    bool closed_ = false;   // close() was called
    bool finished_ = false; // the run thread has left for good
    Snapshot shown_;
};

} // namespace robosim
