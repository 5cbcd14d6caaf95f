#include "sim/core/control.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "sim/core/clock.h"
#include "sim/core/sim.h"

namespace robosim {

namespace {

// Slices end at least this often (virtual time) while a front end is
// attached or the run is paced.
constexpr uint64_t kTickNs = 5000000;
// A paced run this far behind wall time gives up catching up.
constexpr auto kBehind = std::chrono::milliseconds(250);

} // namespace

bool Control::speed_allowed(double x) { return x == 0 || (x >= kMinSpeed && x <= kMaxSpeed); }

const char *Control::state_name(State s)
{
    switch (s) {
    case State::Running: return "running";
    case State::Paused: return "paused";
    case State::Ended: return "ended";
    }
    return "?";
}

Control::Control(Sim &sim) : sim_(sim) {}

Control::~Control() { finish(); }

namespace {

const char *const kInputKinds[] = {"press", "hold", "release", "drop-ack"};

} // namespace

const char *Control::Input::kind_name(Kind kind) { return kInputKinds[kind]; }

bool Control::Input::kind_named(std::string_view word, Kind &kind)
{
    for (size_t k = 0; k < std::size(kInputKinds); k++) {
        if (word == kInputKinds[k]) {
            kind = Kind(k);
            return true;
        }
    }
    return false;
}

void Control::add_options(Options &o)
{
    o.group("Pacing");
    o.add("speed", "X",
          "pace virtual time at X times wall time (1 = real time, 0.001 to 1000; 0 = as fast as possible); only waits, the run "
          "is the same (default 1 with --live, else 0)",
          [this](const std::string &v) {
              char *end = nullptr;
              double x = std::strtod(v.c_str(), &end);
              if (v.empty() || *end || !speed_allowed(x)) return "--speed " + std::string(kSpeedRange);
              set_speed_now(x);
              speed_set_ = true;
              return std::string();
          }, Options::FrontEnd);
}

// ---- Any thread ---------------------------------------------------------------

void Control::post(std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    if (finished_) return; // fn goes, and with it any promise: the asker sees a broken one
    mailbox_.push_back(std::move(fn));
    posted_ = true;
    wake_.notify_all();
}

void Control::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_.notify_all();
}

void Control::stop(int signal)
{
    stop_signal_ = signal;
    close();
}

Control::Snapshot Control::snapshot() const
{
    std::lock_guard lock(mutex_);
    return shown_;
}

// ---- Run thread -----------------------------------------------------------------

void Control::attach(bool hold_open)
{
    attached_ = true;
    hold_open_ = hold_open_ || hold_open;
    tick_ns_ = kTickNs;
    publish();
}

void Control::refresh()
{
    if (attached_) publish();
}

void Control::subscribe(Trace::Subscriber fn, Trace::Wants wants)
{
    sim_.trace().subscribe(std::move(fn), std::move(wants));
}

void Control::pause_now()
{
    if (state_ == State::Running) {
        state_ = State::Paused;
        pauses_++;
    }
    stop_at_ = UINT64_MAX;
}

void Control::resume_now()
{
    if (state_ == State::Paused) state_ = State::Running;
    stop_at_ = UINT64_MAX;
    based_ = false;
}

void Control::step_frames_now(uint64_t n)
{
    if (state_ == State::Ended || n == 0) return;
    const uint64_t now = sim_.clock().now();
    for (const auto &d : sim_.devices()) {
        if (std::optional<uint64_t> t = d->frame_after(now, n)) return run_until_now(*t);
    }
}

void Control::run_until_now(uint64_t t_ns)
{
    if (state_ == State::Ended) return;
    state_ = State::Running;
    stop_at_ = t_ns;
    based_ = false;
}

void Control::set_speed_now(double x)
{
    speed_ = x;
    based_ = false;
    if (x > 0) tick_ns_ = kTickNs;
    else if (!attached_) tick_ns_ = 0;
}

std::string Control::input_refused() const
{
    if (state_ == State::Ended) return "the run has ended";
    if (replaying_) return "the run is a replay: its inputs come from the recording";
    return "";
}

std::string Control::input_now(Input in)
{
    std::string why = input_refused();
    if (why.empty()) enter(std::move(in));
    return why;
}

void Control::replay_input_now(Input in)
{
    if (state_ != State::Ended) enter(std::move(in));
}

void Control::enter(Input in)
{
    uint64_t now = sim_.clock().now();
    in.time_ns = now;
    in.instructions = sim_.machine().instructions();
    if (!future_.empty()) future_.clear();
    if (on_fork_) on_fork_();
    apply(std::move(in));
}

void Control::apply(Input in)
{
    for (const auto &d : sim_.devices()) {
        if (d->take(in, in.time_ns)) break;
    }
    inputs_.push_back(std::move(in));
}

void Control::at_time_now(uint64_t t_ns, std::function<void()> fn) { timed_.emplace(t_ns, std::move(fn)); }

void Control::set_time_budget_now(uint64_t t_ns, const std::string &why)
{
    sim_.settings().max_time_ns = t_ns;
    sim_.settings().time_budget_why = why;
}

uint64_t Control::given_time_budget() const
{
    for (const Options::Given &g : sim_.options().given()) {
        if (g.first == "max-time") return sim_.settings().max_time_ns;
    }
    return 0;
}

Control::Snapshot Control::take_snapshot() const
{
    Snapshot s;
    s.state = state_;
    s.speed = speed_;
    if (!sim_.loaded()) return s; // the devices are not started yet
    s.pauses = pauses_;
    s.time_ns = sim_.clock().now();
    s.instructions = sim_.machine().instructions();
    const RunResult &r = sim_.result();
    s.status = sim_.finished() ? r.status() : -1;
    s.outcome = outcome_name(r.outcome);
    s.message = r.message;
    for (const auto &d : sim_.devices()) d->show(s);
    s.warnings = sim_.warnings().size();
    if (sim_.keeping_history() && !sim_.history().empty()) {
        s.history = true;
        s.history_from_ns = sim_.history().earliest()->time_ns;
        s.history_to_ns = std::max(s.time_ns, sim_.history().reached_ns());
        s.moments = sim_.history().size();
    }
    return s;
}

bool Control::active() const
{
    return attached_ || speed_ > 0 || state_ != State::Running || stop_at_ != UINT64_MAX || !timed_.empty() ||
           !future_.empty() || posted_.load(std::memory_order_relaxed);
}

void Control::serve()
{
    std::deque<std::function<void()>> todo;
    {
        std::lock_guard lock(mutex_);
        todo.swap(mailbox_);
        posted_ = false;
    }
    for (auto &fn : todo) fn();
}

bool Control::closing() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

void Control::wait_for_request(WallClock::time_point until)
{
    std::unique_lock lock(mutex_);
    auto woken = [this] { return !mailbox_.empty() || closed_; };
    if (until == WallClock::time_point::max()) wake_.wait(lock, woken);
    else wake_.wait_until(lock, until, woken);
}

void Control::publish()
{
    Snapshot s = take_snapshot();
    std::lock_guard lock(mutex_);
    shown_ = std::move(s);
}

std::optional<Control::WallClock::time_point> Control::pace_target()
{
    if (speed_ <= 0) return std::nullopt;
    uint64_t now = sim_.clock().now();
    auto wall = WallClock::now();
    if (!based_ || now < virtual0_) {
        based_ = true;
        wall0_ = wall;
        virtual0_ = now;
        return std::nullopt;
    }
    // Capped so that the conversion to the clock's integer cannot overflow.
    const double ahead_ns = std::min(double(now - virtual0_) / speed_, 1e17);
    auto target =
        wall0_ + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double, std::nano>(ahead_ns));
    if (target + kBehind < wall) { // cannot keep up: go on from here
        wall0_ = wall;
        virtual0_ = now;
        return std::nullopt;
    }
    if (target <= wall) return std::nullopt;
    return target;
}

void Control::boundary()
{
    if (!active()) return;
    for (;;) {
        serve();
        while (!future_.empty() && sim_.clock().now() >= future_.front().time_ns &&
               sim_.machine().instructions() >= future_.front().instructions) {
            Input in = std::move(future_.front());
            future_.pop_front();
            apply(std::move(in));
        }
        while (!timed_.empty() && timed_.begin()->first <= sim_.clock().now()) {
            auto fn = std::move(timed_.begin()->second);
            timed_.erase(timed_.begin());
            fn();
        }
        if (stop_at_ != UINT64_MAX && sim_.clock().now() >= stop_at_) {
            pause_now();
        }
        if (attached_) publish();
        if (state_ == State::Paused) {
            if (!closing()) {
                wait_for_request(WallClock::time_point::max());
                continue;
            }
            state_ = State::Running;
        }
        auto target = pace_target();
        if (!target || closing()) return; // a closed run goes on unpaced to its end
        wait_for_request(*target);
    }
}

void Control::halt()
{
    if (state_ == State::Ended) return;
    state_ = State::Paused;
    pauses_++;
    while (state_ == State::Paused && !closing()) {
        serve();
        if (attached_) publish();
        if (state_ != State::Paused) break;
        wait_for_request(WallClock::time_point::max());
    }
    state_ = State::Running;
}

uint64_t Control::deadline(uint64_t now, bool asleep) const
{
    uint64_t d = stop_at_;
    if (!timed_.empty()) d = std::min(d, timed_.begin()->first);
    if (!future_.empty()) d = std::min(d, future_.front().time_ns);
    // An unpaced sleep takes no wall time: no request waits on it.
    if (tick_ns_ && (!asleep || speed_ > 0)) d = std::min(d, (now / tick_ns_ + 1) * tick_ns_);
    return d;
}

void Control::ended()
{
    serve();
    state_ = State::Ended;
    stop_at_ = UINT64_MAX;
    publish();
    if (!hold_open_) finish();
}

void Control::hold()
{
    if (hold_open_ && !finished_) {
        while (!closing()) {
            serve();
            publish();
            wait_for_request(WallClock::time_point::max());
        }
        serve();
    }
    finish();
}

void Control::finish()
{
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    finished_ = true;
    dropped.swap(mailbox_);
    posted_ = false;
    wake_.notify_all();
}

void Control::save(StateWriter &w) const
{
    w.u64(inputs_.size());
    for (const Input &in : inputs_) {
        w.u32(uint32_t(in.kind));
        w.u32(in.mask);
        w.u64(in.length_ns);
        w.str(in.source);
        w.u64(in.time_ns);
        w.u64(in.instructions);
        w.u32(in.count);
    }
}

void Control::load(StateReader &r)
{
    inputs_.clear();
    for (uint64_t n = r.count(40); n > 0; n--) {
        Input in;
        uint32_t kind = r.u32();
        if (kind > Input::DropAck) return r.fail();
        in.kind = Input::Kind(kind);
        in.mask = r.u32();
        in.length_ns = r.u64();
        in.source = r.str();
        in.time_ns = r.u64();
        in.instructions = r.u64();
        in.count = r.u32();
        inputs_.push_back(std::move(in));
    }
    future_.clear();
}

void Control::replay_future(std::vector<Input> future)
{
    future_.assign(future.begin(), future.end());
}

} // namespace robosim
