// The live view: robosim serves a page (and a JSON API the page and scripts
// use) on which a person watches the run and drives it by hand: the
// remote's screen and keys, the camera frame, motors, light, battery, time,
// the card's log and the warnings, pause, step and speed, sound, the map.
// Scripts (python/robosim) drive a run through the same API: started paused
// with --live-paused, they run it to a virtual time and read its trace, the
// card's log and the pose between stretches.
//
// Its HTTP threads never touch the simulator: every request goes through the
// run's control interface (sim/core/control.h) and is answered from the run
// thread, between slices; events come from a trace subscriber into a
// bounded feed (sim/front/live_feed.h). It listens on 127.0.0.1 unless told
// otherwise, and refuses requests whose Host or Origin names another
// address, so that no other web page can drive it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/core/front_end.h"
#include "sim/front/live_feed.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace robosim {

class Sim;
struct Picture;
struct Readout;

class LiveView : public FrontEnd {
public:
    struct Settings {
        std::string port;                // --live PORT; "" when off
        std::string host = "127.0.0.1";  // --live-host
        bool host_given = false;
        std::vector<std::string> allow;  // --live-allow: more names a Host header may give
        bool exit_at_end = false;        // --live-exit
        bool start_paused = false;       // --live-paused
        size_t max_clients = 8;          // event-stream clients at once; a new one replaces the oldest
        size_t feed_events = 4096;       // events kept for the clients to read
        size_t trace_events = 65536;     // trace lines kept for /api/trace
    } settings;

    // Adds the options --live, --live-host, --live-allow and --live-exit.
    explicit LiveView(Sim &sim);
    ~LiveView() override;
    LiveView(const LiveView &) = delete;
    LiveView &operator=(const LiveView &) = delete;

    const char *name() const override { return "live"; }
    bool enabled() const override { return !settings.port.empty(); }
    // Binds the port and attaches to the run (before Sim::load, so that
    // the page sees every event). "" or an error.
    std::string attach(const std::string &image) override;
    int port() const { return port_; }
    std::string url() const; // "http://127.0.0.1:PORT/"
    // What to print on standard error: the URL line first, then warnings.
    std::vector<std::string> banner() const override;

private:
    struct Server;
    using Handler = void (LiveView::*)(const httplib::Request &, httplib::Response &);
    struct Route {
        enum Method { Get, Post } method;
        const char *path;
        Handler handler;
    };
    // The API, one handler a route (the page's own files are served apart).
    static const Route kRoutes[];
    void add_routes();
    // Refuses (403) a request that does not come from the served address.
    bool refused_origin(const httplib::Request &req, httplib::Response &res) const;

    void get_state(const httplib::Request &req, httplib::Response &res);
    void screen_png(const httplib::Request &req, httplib::Response &res);
    void camera_png(const httplib::Request &req, httplib::Response &res);
    void map_png(const httplib::Request &req, httplib::Response &res);
    void keys(const httplib::Request &req, httplib::Response &res);
    void pause(const httplib::Request &req, httplib::Response &res);
    void resume(const httplib::Request &req, httplib::Response &res);
    void step(const httplib::Request &req, httplib::Response &res);
    void speed(const httplib::Request &req, httplib::Response &res);
    void seek(const httplib::Request &req, httplib::Response &res);
    void scenario(const httplib::Request &req, httplib::Response &res);
    void audio(const httplib::Request &req, httplib::Response &res);
    void events(const httplib::Request &req, httplib::Response &res);
    // For scripts that drive a run: run to a time, the trace, the log, the pose.
    void run_to(const httplib::Request &req, httplib::Response &res);
    void trace_lines(const httplib::Request &req, httplib::Response &res);
    void log_text(const httplib::Request &req, httplib::Response &res);
    void pose(const httplib::Request &req, httplib::Response &res);
    // The busiest functions of the last seconds, for the page's panel.
    void profile(const httplib::Request &req, httplib::Response &res);

    // A picture the run thread takes, as PNG.
    void picture(httplib::Response &res, Picture (*take)(const Readout &));
    // Applies a change on the run thread; answered with the state after it.
    void act(httplib::Response &res, std::function<void()> apply);
    std::string read_log();
    void pump();
    void pump_log();
    std::string state_json() const;

    Sim &sim_;
    std::unique_ptr<Server> server_;
    std::unique_ptr<LiveFeed> feed_;
    std::unique_ptr<LiveFeed> trace_; // every trace line, for scripts
    int port_ = 0;
    bool has_map_ = false; // a world is loaded: the page shows its map
    std::atomic<int> clients_{0};
    std::mutex clients_mutex_;
    std::deque<std::shared_ptr<std::atomic<bool>>> event_clients_; // oldest first; set: give the place up
    std::atomic<bool> ever_connected_{false};
    std::atomic<bool> stopping_{false};
    std::mutex pump_mutex_;
    std::condition_variable pump_wake_; // the pump's sleep, cut short at the end
    std::thread listener_, pump_;
    // The card's log file, as the pump tails it.
    std::string log_path_;
    uint64_t log_offset_ = 0;
    std::string log_partial_;
    std::atomic<bool> log_rewound_{false}; // a seek back put the card's log back: read it from the start
};

} // namespace robosim
