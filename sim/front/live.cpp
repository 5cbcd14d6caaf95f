#include "sim/front/live.h"

#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "sim/core/clock.h"
#include "sim/core/picture.h"
#include "sim/core/sim.h"
#include "sim/devices/keys.h"
#include "sim/front/live_page.h"
#include "sim/front/scenario.h"

namespace robosim {

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// How long a request waits for the run thread to answer.
constexpr auto kAnswer = 5s;
// A page that has gone for this long lets a held-open run end.
constexpr auto kGone = 3s;
// The longest stretch of sound one request hands out.
constexpr double kAudioSeconds = 2;
// The busiest functions /api/profile lists, and the longest stretch it looks back.
constexpr size_t kProfileFunctions = 10;
constexpr double kProfileSeconds = 60;
// The longer side of the world's map, in pixels.
constexpr int kMapPixels = 320;
// The most of the card's log one request hands out (its end).
constexpr uint64_t kLogBytes = 1 << 20;
// The most trace lines one request hands out.
constexpr size_t kTraceLines = 20000;
// The largest request body: the API's are a few bytes of JSON.
constexpr size_t kLargestBody = 64 << 10;
// Threads beyond the event clients', for requests and idle connections. A
// connection that idles or sends its headers slowly holds one until a read
// times out, and one that keeps coming back holds one all the time, so a
// request waits only once more of them than this are open at once
// (tools/live-load.py measures it).
constexpr size_t kSpareThreads = 250;
const std::string kDropped = "event: dropped\ndata: {\"kind\":\"dropped\"}\n\n";

void reply(httplib::Response &res, int status, const json &body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response &res, int status, const std::string &why) { reply(res, status, {{"error", why}}); }

// The answer of a request to the run thread, or nothing when the run does
// not answer in time (or is over).
template <class T> std::optional<T> answer(std::future<T> f)
{
    if (f.wait_for(kAnswer) != std::future_status::ready) return std::nullopt;
    try {
        return f.get();
    } catch (const std::future_error &) {
        return std::nullopt;
    }
}

// A key mask as --keys takes it: a number, or a string "0x04".
std::optional<uint32_t> key_mask(const json &v)
{
    uint64_t m = 0;
    if (v.is_number_unsigned()) m = v.get<uint64_t>();
    else if (!v.is_string() || !parse_uint(v.get<std::string>(), m)) return std::nullopt;
    if (!Keys::valid_mask(m)) return std::nullopt;
    return uint32_t(m);
}

// A request's JSON object (an empty body is {}), or nothing once refused.
std::optional<json> body(const httplib::Request &req, httplib::Response &res)
{
    if (req.body.empty()) return json::object();
    json j = json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        refuse(res, 400, "the body is not a JSON object");
        return std::nullopt;
    }
    return j;
}

json snapshot_json(const Control::Snapshot &s)
{
    json j = {
        {"state", Control::state_name(s.state)},
        {"time", double(s.time_ns) / 1e9},
        {"time_ns", s.time_ns},
        {"instructions", s.instructions},
        {"status", s.status < 0 ? json(nullptr) : json(s.status)},
        {"outcome", s.outcome},
        {"message", s.message},
        {"motors", {{"left", s.left}, {"right", s.right}, {"open", s.motors_open}, {"ctrl", s.motor_ctrl}}},
        {"light", s.light},
        {"battery", s.battery},
        {"keys", s.keys},
        {"frames", {{"sent", s.frames_sent}, {"drawn", s.frames_drawn}, {"camera", s.camera_frames}}},
        {"warnings", s.warnings},
        {"speed", s.speed},
        {"pauses", s.pauses},
    };
    if (s.history) {
        j["history"] = {{"from", double(s.history_from_ns) / 1e9}, {"to", double(s.history_to_ns) / 1e9},
                        {"from_ns", s.history_from_ns}, {"to_ns", s.history_to_ns}, {"moments", s.moments}};
    }
    return j;
}

} // namespace

struct LiveView::Server {
    httplib::Server http;
    std::vector<std::string> hosts; // what a Host header may say
    int port = -1;

    // Stops listening and ends the connections still open: an idle one
    // the browser keeps alive holds its thread, and with it the stop, for
    // up to a second. They are the sockets of this process connected at
    // the server's port.
    void stop()
    {
        http.stop();
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            int fd = -1;
            const std::string name = entry.path().filename().string();
            if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
            if (port >= 0 && local_port(fd) == port && connected(fd)) ::shutdown(fd, SHUT_RDWR);
        }
    }

    static int local_port(int fd)
    {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) return -1;
        if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in &>(a).sin_port);
        if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6 &>(a).sin6_port);
        return -1;
    }

    static bool connected(int fd)
    {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        return ::getpeername(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0;
    }
};

LiveView::LiveView(Sim &sim) : sim_(sim), server_(std::make_unique<Server>())
{
    Options &o = sim.options();
    o.group("Live view in a browser");
    o.add("live", "PORT",
          "serve a live page of the run on 127.0.0.1:PORT (0: a free port); the run waits for the page to close "
          "after the image ends",
          [this](const std::string &v) {
              uint64_t p;
              if (!parse_uint(v, p) || p > 65535) return std::string("--live wants a port number from 0 to 65535");
              settings.port = v;
              return std::string();
          }, Options::FrontEnd);
    o.add("live-host", "ADDRESS", "listen on ADDRESS instead of 127.0.0.1 (others on the network can then reach it)",
          [this](const std::string &v) {
              if (v.empty()) return std::string("--live-host wants an address");
              settings.host = v;
              settings.host_given = true;
              return std::string();
          }, Options::FrontEnd);
    o.add("live-allow", "NAME", "also accept requests that name NAME:PORT as their host (a forwarded name); may be repeated",
          [this](const std::string &v) {
              settings.allow.push_back(v);
              return std::string();
          }, Options::FrontEnd);
    o.repeatable("live-allow");
    o.boolean("live-exit", "end robosim as soon as the image ends, without waiting for the page", settings.exit_at_end, Options::FrontEnd);
    o.boolean("live-paused",
              "for a script: start paused at time 0 (the run waits for a request to resume, step or run it) and "
              "keep the trace for GET /api/trace",
              settings.start_paused, Options::FrontEnd);
}

LiveView::~LiveView()
{
    {
        std::lock_guard lock(pump_mutex_);
        stopping_ = true;
    }
    pump_wake_.notify_all();
    if (feed_) feed_->close();
    if (trace_) trace_->close();
    server_->stop();
    if (listener_.joinable()) listener_.join();
    if (pump_.joinable()) pump_.join();
}

namespace {

bool is_ipv6(const std::string &host) { return host.find(':') != std::string::npos; }
bool is_wildcard(const std::string &host) { return host == "0.0.0.0" || host == "::"; }
bool is_loopback(const std::string &host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}
// An address as a URL or a Host header names it: IPv6 in brackets.
std::string url_host(const std::string &host) { return is_ipv6(host) ? "[" + host + "]" : host; }

} // namespace

// A server on every address still answers only requests naming a loopback
// name or one given with --live-allow: the URL to open is a loopback one.
std::string LiveView::url() const
{
    const std::string host = !is_wildcard(settings.host) ? settings.host : is_ipv6(settings.host) ? "::1" : "127.0.0.1";
    return "http://" + url_host(host) + ":" + std::to_string(port_) + "/";
}

std::vector<std::string> LiveView::banner() const
{
    std::vector<std::string> lines = {"live view: " + url()};
    if (is_loopback(settings.host)) return lines;
    if (is_wildcard(settings.host) && settings.allow.empty()) {
        lines.push_back("robosim: warning: the live view listens on every address of " + url_host(settings.host) +
                        " but answers only requests that name 127.0.0.1, localhost or [::1]; give --live-allow NAME "
                        "for each name others reach this machine by (they can then watch and drive this run)");
    } else {
        std::string names = is_wildcard(settings.host) ? "" : url_host(settings.host);
        for (const std::string &a : settings.allow) names += (names.empty() ? "" : ", ") + a;
        lines.push_back("robosim: warning: the live view listens on " + url_host(settings.host) +
                        ": anyone who can reach it as " + names + " can watch and drive this run");
    }
    return lines;
}

std::string LiveView::attach(const std::string &)
{
    if (!enabled()) return "";
    Control &control = sim_.control();
    feed_ = std::make_unique<LiveFeed>(std::max<size_t>(settings.feed_events, 1));
    uint64_t wanted = 0;
    parse_uint(settings.port, wanted);
    httplib::Server &http = server_->http;
    // Requests are small and come whole: a connection that sends slowly,
    // sends too much or idles gives its thread back soon, so that a few
    // such clients cannot lock the page out.
    http.new_task_queue = [n = settings.max_clients + kSpareThreads] { return new httplib::ThreadPool(n); };
    http.set_payload_max_length(kLargestBody);
    http.set_read_timeout(500ms);
    http.set_write_timeout(2s);
    http.set_keep_alive_timeout(1);
    http.set_keep_alive_max_count(100);
    if (wanted == 0) {
        port_ = http.bind_to_any_port(settings.host);
        if (port_ < 0) return "--live: cannot listen on " + settings.host;
    } else {
        if (!http.bind_to_port(settings.host, int(wanted))) {
            return "--live: cannot listen on " + settings.host + ":" + settings.port + " (in use?)";
        }
        port_ = int(wanted);
    }
    server_->port = port_;
    std::string p = ":" + std::to_string(port_);
    server_->hosts = {"127.0.0.1" + p, "localhost" + p, "[::1]" + p};
    if (!is_wildcard(settings.host)) server_->hosts.push_back(url_host(settings.host) + p);
    for (const std::string &a : settings.allow) server_->hosts.push_back(a + p);
    has_map_ = sim_.readout().has_world();

    control.subscribe([this](uint64_t, std::string_view, const std::string &line) { feed_->push(line); },
                      LiveFeed::shown);
    // A script's run only, and without the service calls: an idle loop makes
    // a hundred thousand of those a virtual second (--trace has them).
    if (settings.start_paused) {
        trace_ = std::make_unique<LiveFeed>(std::max<size_t>(settings.trace_events, 1));
        control.subscribe([this](uint64_t, std::string_view, const std::string &line) { trace_->push(line); },
                          [](std::string_view kind) { return kind != events::Service::name; });
    }
    if (!control.speed_set()) control.set_speed_now(1);
    // Paused first: attaching publishes the state a script reads at once.
    if (settings.start_paused) control.pause_now();
    control.attach(!settings.exit_at_end);
    // The page's timeline rewinds: moments are kept while it is there.
    if (!control.replaying()) sim_.keep_history();
    add_routes();
    listener_ = std::thread([this] { server_->http.listen_after_bind(); });
    pump_ = std::thread([this] { pump(); });
    return "";
}

const LiveView::Route LiveView::kRoutes[] = {
    {Route::Get, "/api/state", &LiveView::get_state},
    {Route::Get, "/api/screen.png", &LiveView::screen_png},
    {Route::Get, "/api/camera.png", &LiveView::camera_png},
    {Route::Get, "/api/map.png", &LiveView::map_png},
    {Route::Post, "/api/keys", &LiveView::keys},
    {Route::Post, "/api/pause", &LiveView::pause},
    {Route::Post, "/api/resume", &LiveView::resume},
    {Route::Post, "/api/step", &LiveView::step},
    {Route::Post, "/api/speed", &LiveView::speed},
    {Route::Post, "/api/seek", &LiveView::seek},
    {Route::Get, "/api/scenario", &LiveView::scenario},
    {Route::Get, "/api/audio", &LiveView::audio},
    {Route::Get, "/api/events", &LiveView::events},
    {Route::Post, "/api/run", &LiveView::run_to},
    {Route::Get, "/api/trace", &LiveView::trace_lines},
    {Route::Get, "/api/log", &LiveView::log_text},
    {Route::Get, "/api/pose", &LiveView::pose},
    {Route::Get, "/api/profile", &LiveView::profile},
};

void LiveView::add_routes()
{
    httplib::Server &http = server_->http;
    http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        if (refused_origin(req, res)) return httplib::Server::HandlerResponse::Handled;
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    for (const LivePageFile &f : live_page_files()) {
        http.Get(f.path, [&f](const httplib::Request &, httplib::Response &res) {
            res.set_content(reinterpret_cast<const char *>(f.bytes), f.size, f.type);
        });
    }
    for (const Route &r : kRoutes) {
        httplib::Server::Handler h = [this, handler = r.handler](const httplib::Request &req, httplib::Response &res) {
            (this->*handler)(req, res);
        };
        if (r.method == Route::Get) http.Get(r.path, std::move(h));
        else http.Post(r.path, std::move(h));
    }
}

// Only the served address: a page of another site, or a name that
// resolves here by a trick, cannot drive the run.
bool LiveView::refused_origin(const httplib::Request &req, httplib::Response &res) const
{
    const auto &hosts = server_->hosts;
    std::string host = req.get_header_value("Host");
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
        refuse(res, 403, "requests must name the served address as their host");
        return true;
    }
    // A page of the served address: its own host after "http://".
    const auto ours = [&hosts](const std::string &url) {
        if (url.rfind("http://", 0) != 0) return false;
        const std::string host = url.substr(7, url.find('/', 7) == std::string::npos ? std::string::npos : url.find('/', 7) - 7);
        return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
    };
    if (req.has_header("Origin") && !ours(req.get_header_value("Origin") + "/")) {
        refuse(res, 403, "requests from another origin are refused");
        return true;
    }
    // A browser that sends no Origin still says where a request comes
    // from: nothing but the page itself (or no page) may change the run.
    if (req.method != "GET" && req.method != "HEAD") {
        const std::string site = req.get_header_value("Sec-Fetch-Site");
        if ((!site.empty() && site != "same-origin" && site != "none") ||
            (req.has_header("Referer") && !ours(req.get_header_value("Referer")))) {
            refuse(res, 403, "requests from another site are refused");
            return true;
        }
    }
    return false;
}

void LiveView::get_state(const httplib::Request &, httplib::Response &res) { reply(res, 200, json::parse(state_json())); }

void LiveView::picture(httplib::Response &res, Picture (*take)(const Readout &))
{
    auto pic = answer(sim_.control().ask([this, take] { return take(sim_.readout()); }));
    if (!pic) return refuse(res, 503, "the run does not answer");
    std::vector<uint8_t> png = encode_png(*pic);
    if (png.empty()) return refuse(res, 500, "the picture could not be encoded");
    res.set_content(reinterpret_cast<const char *>(png.data()), png.size(), "image/png");
}

void LiveView::screen_png(const httplib::Request &, httplib::Response &res)
{
    picture(res, [](const Readout &r) { return r.screen(); });
}

void LiveView::camera_png(const httplib::Request &, httplib::Response &res)
{
    picture(res, [](const Readout &r) { return r.camera(); });
}

void LiveView::map_png(const httplib::Request &, httplib::Response &res)
{
    if (!has_map_) return refuse(res, 404, "no world is loaded");
    picture(res, [](const Readout &r) { return r.map(kMapPixels); });
}

void LiveView::act(httplib::Response &res, std::function<void()> apply)
{
    auto s = answer(sim_.control().ask([this, apply] {
        apply();
        // What /api/state shows is the new state before this reply goes out.
        sim_.control().refresh();
        return sim_.control().take_snapshot();
    }));
    if (!s) return refuse(res, 503, "the run does not answer");
    reply(res, 200, snapshot_json(*s));
}

// {"press"|"down"|"up": MASK, "hold": SECONDS}: answered with the virtual
// time the input took effect, or 409 with the reason it was refused.
void LiveView::keys(const httplib::Request &req, httplib::Response &res)
{
    auto j = body(req, res);
    if (!j) return;
    Control::Input in;
    in.source = "live";
    const char *field = j->contains("press") ? "press" : j->contains("down") ? "down" : j->contains("up") ? "up" : nullptr;
    if (!field) return refuse(res, 400, "give \"press\", \"down\" or \"up\" with a key mask");
    auto mask = key_mask((*j)[field]);
    if (!mask) return refuse(res, 400, std::string("a key mask is ") + Keys::kMaskRange);
    in.mask = *mask;
    in.kind = field[0] == 'p' ? Control::Input::Press : field[0] == 'd' ? Control::Input::Hold : Control::Input::Release;
    if (j->contains("hold")) {
        const json &h = (*j)["hold"];
        if (!h.is_number() || !(h.get<double>() > 0) || h.get<double>() > 3600) {
            return refuse(res, 400, "\"hold\" is a number of seconds above 0, at most 3600");
        }
        in.length_ns = uint64_t(h.get<double>() * 1e9);
    }
    struct Applied {
        std::string refused;
        uint64_t time_ns = 0;
    };
    Control &control = sim_.control();
    auto t = answer(control.ask([&control, in] {
        Applied a{control.input_now(in)};
        if (a.refused.empty()) a.time_ns = control.inputs().back().time_ns;
        return a;
    }));
    if (!t) return refuse(res, 503, "the run does not answer");
    if (!t->refused.empty()) return refuse(res, 409, t->refused);
    reply(res, 200, {{"time", double(t->time_ns) / 1e9}, {"time_ns", t->time_ns}});
}

void LiveView::pause(const httplib::Request &, httplib::Response &res)
{
    act(res, [this] { sim_.control().pause_now(); });
}

void LiveView::resume(const httplib::Request &, httplib::Response &res)
{
    act(res, [this] { sim_.control().resume_now(); });
}

void LiveView::step(const httplib::Request &req, httplib::Response &res)
{
    auto j = body(req, res);
    if (!j) return;
    json n = j->value("frames", json(1));
    if (!n.is_number_unsigned() || n.get<uint64_t>() < 1 || n.get<uint64_t>() > 1000000) {
        return refuse(res, 400, "\"frames\" is a whole number from 1 to 1000000");
    }
    act(res, [this, k = n.get<uint64_t>()] { sim_.control().step_frames_now(k); });
}

void LiveView::speed(const httplib::Request &req, httplib::Response &res)
{
    auto j = body(req, res);
    if (!j) return;
    json x = j->value("speed", json());
    if (!x.is_number() || !Control::speed_allowed(x.get<double>())) {
        return refuse(res, 400, std::string("\"speed\" ") + Control::kSpeedRange);
    }
    act(res, [this, v = x.get<double>()] { sim_.control().set_speed_now(v); });
}

// Back (or on) to a virtual time of the history, paused there. An
// input given after it starts a new branch from that moment.
void LiveView::seek(const httplib::Request &req, httplib::Response &res)
{
    auto j = body(req, res);
    if (!j) return;
    json t = j->value("t", json());
    if (!t.is_number() || !(t.get<double>() >= 0) || t.get<double>() > 1e9) {
        return refuse(res, 400, "\"t\" is a virtual time in seconds, 0 or more");
    }
    const uint64_t t_ns = uint64_t(t.get<double>() * 1e9 + 0.5);
    auto r = answer(sim_.control().ask([this, t_ns] {
        const uint64_t before = sim_.clock().now();
        std::string err = sim_.control().replaying() ? "a replay is not rewound" : sim_.seek(t_ns);
        if (const uint64_t at = sim_.clock().now(); err.empty() && at < before) {
            // The page drops what it showed after that moment; the card's log is read afresh.
            feed_->push(json{{"kind", "rewound"}, {"t", double(at) / 1e9}}.dump());
            log_rewound_ = true;
        }
        return std::make_pair(err, sim_.control().take_snapshot());
    }));
    if (!r) return refuse(res, 503, "the run does not answer");
    if (!r->first.empty()) return refuse(res, 409, r->first);
    reply(res, 200, snapshot_json(r->second));
}

// The inputs of the run so far as a scenario file, to keep as a test.
void LiveView::scenario(const httplib::Request &, httplib::Response &res)
{
    auto text = answer(sim_.control().ask([this] {
        const RunResult &r = sim_.result();
        // A run that a budget stopped has no ending a scenario can expect.
        const bool ended = sim_.finished() && r.outcome != Outcome::TimeBudget && r.outcome != Outcome::InstructionBudget;
        return scenario_of_inputs(sim_.control().inputs(), ended ? r.status() : -1, r.time_ns);
    }));
    if (!text) return refuse(res, 503, "the run does not answer");
    res.set_header("Content-Disposition", "attachment; filename=\"kept.scenario\"");
    res.set_content(*text, "text/plain; charset=utf-8");
}

// Sound: the samples the audio unit played from sample `from` on (all
// channels interleaved, 16-bit little-endian), within one stretch of play.
void LiveView::audio(const httplib::Request &req, httplib::Response &res)
{
    uint64_t from = UINT64_MAX;
    if (req.has_param("from") && !parse_uint(req.get_param_value("from"), from)) {
        return refuse(res, 400, "\"from\" is a sample number");
    }
    auto got = answer(sim_.control().ask([this, from] { return sim_.readout().sound(from, kAudioSeconds); }));
    if (!got) return refuse(res, 503, "the run does not answer");
    res.set_header("X-Audio-Next", std::to_string(got->next));
    res.set_header("X-Audio-Rate", std::to_string(got->rate));
    res.set_header("X-Audio-Channels", std::to_string(got->channels));
    res.set_content(reinterpret_cast<const char *>(got->samples.data()), got->samples.size() * 2,
                    "application/octet-stream");
}

// Server-sent events: one JSON object an event, a ping comment every
// second. A client that falls a whole feed behind is dropped.
void LiveView::events(const httplib::Request &, httplib::Response &res)
{
    // A new page takes the place of the oldest when all are taken: one
    // that reads reconnects, one that does not (its socket buffers
    // absorb a slow feed for a long time) no longer holds a place.
    auto evicted = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(clients_mutex_);
        if (event_clients_.size() >= std::max<size_t>(settings.max_clients, 1)) {
            *event_clients_.front() = true;
            event_clients_.pop_front();
        }
        event_clients_.push_back(evicted);
    }
    clients_++;
    ever_connected_ = true;
    struct Reader {
        uint64_t cursor;
        std::string state; // the state last sent
        std::chrono::steady_clock::time_point wrote;
    };
    auto r = std::make_shared<Reader>(Reader{feed_->oldest(), "", std::chrono::steady_clock::now()});
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, r, evicted](size_t, httplib::DataSink &sink) {
            LiveFeed::Batch b = feed_->read(r->cursor, 100ms);
            if (b.closed || stopping_) {
                sink.done();
                return true;
            }
            if (b.lagged || *evicted) {
                sink.write(kDropped.data(), kDropped.size());
                sink.done();
                return true;
            }
            r->cursor = b.next;
            std::string out;
            for (const std::string &e : b.events) out += "data: " + e + "\n\n";
            // The state as it is now, when it has changed: not kept in the
            // feed, so that a new page does not replay old states.
            if (std::string s = state_json(); s != r->state) {
                r->state = s;
                out += "data: {\"kind\":\"state\"," + s.substr(1) + "\n\n";
            }
            auto now = std::chrono::steady_clock::now();
            if (out.empty()) {
                if (now - r->wrote < 1s) return true;
                out = ": ping\n\n";
            }
            r->wrote = now;
            return sink.write(out.data(), out.size());
        },
        [this, evicted](bool) {
            clients_--;
            std::lock_guard lock(clients_mutex_);
            auto at = std::find(event_clients_.begin(), event_clients_.end(), evicted);
            if (at != event_clients_.end()) event_clients_.erase(at);
        });
}

// {"until": SECONDS} or {"for": SECONDS}: runs to that virtual time and
// pauses there; answered at once with the state, the run goes on.
void LiveView::run_to(const httplib::Request &req, httplib::Response &res)
{
    auto j = body(req, res);
    if (!j) return;
    const char *field = j->contains("until") ? "until" : j->contains("for") ? "for" : nullptr;
    const json v = field ? (*j)[field] : json();
    if (!v.is_number() || !(v.get<double>() >= 0) || v.get<double>() > 1e6) {
        return refuse(res, 400, "give \"until\" or \"for\" with a number of seconds from 0 to 1000000");
    }
    const uint64_t ns = uint64_t(v.get<double>() * 1e9 + 0.5);
    const bool relative = field[0] == 'f';
    Control &control = sim_.control();
    auto s = answer(control.ask([&control, ns, relative] {
        const uint64_t now = control.take_snapshot().time_ns;
        control.run_until_now(relative ? now + ns : std::max(ns, now));
        return control.take_snapshot();
    }));
    if (!s) return refuse(res, 503, "the run does not answer");
    reply(res, 200, snapshot_json(*s));
}

// Every trace line but the service calls from sequence number `from` on (at most kTraceLines):
// {"events": [...], "next": N, "lost": true when some were already dropped}.
void LiveView::trace_lines(const httplib::Request &req, httplib::Response &res)
{
    if (!trace_) return refuse(res, 404, "the trace is kept for scripts: start robosim with --live-paused");
    uint64_t from = 0;
    if (req.has_param("from") && !parse_uint(req.get_param_value("from"), from)) {
        return refuse(res, 400, "\"from\" is a line number");
    }
    LiveFeed::Batch b = trace_->read(from, 0ms);
    bool lost = false;
    if (b.lagged) {
        lost = true;
        b = trace_->read(trace_->oldest(), 0ms);
    }
    if (b.events.size() > kTraceLines) {
        b.next -= b.events.size() - kTraceLines;
        b.events.resize(kTraceLines);
    }
    std::string out = "{\"next\":" + std::to_string(b.next) + ",\"lost\":" + (lost ? "true" : "false") + ",\"events\":[";
    for (size_t i = 0; i < b.events.size(); i++) out += (i ? "," : "") + b.events[i];
    out += "]}";
    res.status = 200;
    res.set_content(out, "application/json");
}

// The card's log file as it is now (its last MiB): {"text": ...}.
void LiveView::log_text(const httplib::Request &, httplib::Response &res)
{
    auto text = answer(sim_.control().ask([this] { return read_log(); }));
    if (!text) return refuse(res, 503, "the run does not answer");
    res.status = 200;
    res.set_content(json{{"text", *text}}.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

std::string LiveView::read_log()
{
    const std::string path = sim_.readout().log_path();
    if (path.empty()) return "";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    in.seekg(0, std::ios::end);
    const uint64_t size = uint64_t(in.tellg());
    const uint64_t n = std::min(size, kLogBytes);
    std::string bytes(n, '\0');
    in.seekg(std::streamoff(size - n));
    in.read(bytes.data(), std::streamsize(n));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// The robot's pose in the world as of its last update (at most 100 ms of
// virtual time old): {"x", "y" (metres), "heading" (degrees)}.
void LiveView::pose(const httplib::Request &, httplib::Response &res)
{
    if (!has_map_) return refuse(res, 404, "no world is loaded");
    auto p = answer(sim_.control().ask([this] {
        const std::optional<PoseReading> at = sim_.readout().pose();
        if (!at) return json();
        return json{{"x", at->x}, {"y", at->y}, {"heading", at->heading * 180 / 3.14159265358979323846}};
    }));
    if (!p) return refuse(res, 503, "the run does not answer");
    if (p->is_null()) return refuse(res, 404, "the world is not loaded yet");
    reply(res, 200, *p);
}

std::string LiveView::state_json() const
{
    json j = snapshot_json(sim_.control().snapshot());
    j["map"] = has_map_;
    j["clients"] = clients_.load();
    return j.dump();
}

// Four times a second: the card's new log lines into the feed, and the end
// of a held-open run once its page has gone.
void LiveView::pump()
{
    auto gone_since = std::chrono::steady_clock::now();
    while (!stopping_) {
        pump_log();
        auto now = std::chrono::steady_clock::now();
        if (clients_ > 0) gone_since = now;
        if (ever_connected_ && now - gone_since > kGone && sim_.control().snapshot().state == Control::State::Ended) {
            sim_.control().close();
        }
        std::unique_lock lock(pump_mutex_);
        pump_wake_.wait_for(lock, 250ms, [this] { return stopping_.load(); });
    }
}

void LiveView::pump_log()
{
    if (log_path_.empty()) {
        // The card resolves the log's name (its folder and case) on the run thread.
        auto path = answer(sim_.control().ask([this] { return sim_.readout().log_path(); }));
        if (!path || path->empty()) return;
        log_path_ = *path;
    }
    if (log_rewound_.exchange(false)) {
        log_offset_ = 0;
        log_partial_.clear();
    }
    std::ifstream in(log_path_, std::ios::binary);
    if (!in) return;
    in.seekg(0, std::ios::end);
    uint64_t size = uint64_t(in.tellg());
    if (size < log_offset_) log_offset_ = 0, log_partial_.clear(); // written anew
    if (size == log_offset_) return;
    uint64_t n = std::min<uint64_t>(size - log_offset_, 1 << 20);
    std::string bytes(n, '\0');
    in.seekg(std::streamoff(log_offset_));
    in.read(bytes.data(), std::streamsize(n));
    log_offset_ += uint64_t(in.gcount());
    log_partial_ += bytes.substr(0, size_t(in.gcount()));
    for (size_t at; (at = log_partial_.find('\n')) != std::string::npos;) {
        std::string line = log_partial_.substr(0, at);
        log_partial_.erase(0, at + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        feed_->push(json{{"kind", "log"}, {"line", line}}.dump(-1, ' ', false, json::error_handler_t::replace));
    }
}

// ?seconds=N (default 5, at most 60): each function's own instructions and
// cycles over the last N seconds of virtual time, busiest first, with its
// share (by cycles when they are time). The first ask starts the profile.
void LiveView::profile(const httplib::Request &req, httplib::Response &res)
{
    double seconds = 5;
    if (req.has_param("seconds")) {
        const std::string v = req.get_param_value("seconds");
        char *end = nullptr;
        seconds = std::strtod(v.c_str(), &end);
        if (v.empty() || *end || !(seconds > 0 && seconds <= kProfileSeconds)) {
            return refuse(res, 400, "\"seconds\" is a number above 0, at most 60");
        }
    }
    auto p = answer(sim_.control().ask([this, seconds] { return sim_.readout().recent_profile(seconds, kProfileFunctions); }));
    if (!p) return refuse(res, 503, "the run does not answer");
    const double total = double(p->by_cycles ? p->cycles : p->instructions);
    json functions = json::array();
    for (const FunctionCost &f : p->top) {
        const double w = double(p->by_cycles ? f.cycles : f.instructions);
        functions.push_back({{"name", f.name}, {"instructions", f.instructions}, {"cycles", f.cycles},
                             {"share", total > 0 ? w / total : 0.0}});
    }
    reply(res, 200,
          {{"seconds", p->seconds}, {"by", p->by_cycles ? "cycles" : "instructions"}, {"instructions", p->instructions},
           {"cycles", p->cycles}, {"functions", functions}});
}

} // namespace robosim
