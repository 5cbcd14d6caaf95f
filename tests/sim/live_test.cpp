// The live view's HTTP API with a real client on the loopback address: the
// state and pictures, a key press the demo acts on, pause and step, speed,
// requests from other origins, bad requests, and event clients that stop
// reading or come too many.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <thread>

#include "sim/front/front_ends.h"
#include "sim/front/live_feed.h"
#include "sim/front/scenario_run.h"
#include "sim_fixture.h"
#include "tests/golden/golden.h"

using namespace robosim;
using json = nlohmann::json;
using simtest::TempDir;

namespace {

// robosim with the live view on a free port, the run on a thread of its own.
struct LiveRun {
    TempDir card;
    Sim sim;
    FrontEnds front_ends{sim};
    LiveView &live = front_ends.live;
    std::thread thread;
    // Written by the run's thread without a lock, so read it only after joining that thread.
    RunResult result;

    explicit LiveRun(const std::string &image, std::vector<std::string> options,
                     const std::function<void(LiveView::Settings &)> &tweak = {})
    {
        options.insert(options.end(), {"--live", "0"});
        simtest::configure(sim, card.path, options);
        if (tweak) tweak(live.settings);
        std::ostringstream banner;
        EXPECT_EQ(front_ends.attach(simtest::arm_image(image), banner), "");
        EXPECT_EQ(banner.str().rfind("live view: " + live.url() + "\n", 0), 0u) << banner.str();
        EXPECT_EQ(sim.load(simtest::arm_image(image)), "");
    }
    void start()
    {
        thread = std::thread([this] {
            result = sim.run();
            sim.control().hold();
        });
    }
    ~LiveRun()
    {
        // The rest of the run at full speed, and no waiting for a page.
        sim.control().set_speed(0);
        sim.control().close();
        if (thread.joinable()) thread.join();
    }
    httplib::Client client()
    {
        httplib::Client c("127.0.0.1", live.port());
        c.set_read_timeout(20, 0);
        return c;
    }
    json state()
    {
        auto r = client().Get("/api/state");
        EXPECT_TRUE(r && r->status == 200);
        return r ? json::parse(r->body) : json();
    }
    json post(const std::string &path, const json &body = json::object())
    {
        auto r = client().Post(path.c_str(), body.dump(), "application/json");
        EXPECT_TRUE(r && r->status == 200) << path << ": " << (r ? r->body : "no answer");
        return r ? json::parse(r->body) : json();
    }
    // Polls the state (bounded) until `done` holds.
    json wait_for(const std::function<bool(const json &)> &done)
    {
        json s;
        for (int i = 0; i < 4000; i++) {
            s = state();
            if (done(s)) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "never came: " << s.dump();
        return s;
    }
    Picture png(const std::string &path)
    {
        auto r = client().Get(path.c_str());
        EXPECT_TRUE(r && r->status == 200 && r->get_header_value("Content-Type") == "image/png");
        if (!r) return {};
        TempDir dir;
        simtest::write_file(dir / "p.png", r->body);
        return read_png((dir / "p.png").string());
    }
};

TEST(LiveApi, KeyPressMakesTheDemoDrawAndDrive)
{
    LiveRun run("appimage", {"--max-time", "2s"});
    run.start();
    json s = run.state();
    EXPECT_EQ(s["state"], "running");
    EXPECT_EQ(s["speed"], 1.0) << "--live paces at real time unless told otherwise";
    EXPECT_EQ(s["frames"]["drawn"], 0);
    EXPECT_EQ(s["motors"]["left"], 0);
    EXPECT_EQ(run.png("/api/screen.png"), Picture(160, 120)) << "nothing drawn yet";
    EXPECT_EQ(run.png("/api/camera.png"), Picture(160, 120));

    // A key mask may be a hex string, as here, or a plain number, as in the down and up requests
    // below.
    json pressed = run.post("/api/keys", {{"press", "0x04"}, {"hold", 0.3}});
    EXPECT_GT(pressed["time_ns"].get<uint64_t>(), 0u);
    // Waiting for the motor value brings the run past the demo's reaction to the key, so the
    // counters and the screen can be checked after it without a fixed sleep.
    s = run.wait_for([](const json &j) { return j["motors"]["left"] == 99999999; });
    EXPECT_EQ(s["frames"]["drawn"], 1);
    EXPECT_EQ(s["frames"]["sent"], 1);
    EXPECT_EQ(s["motors"]["right"], 99999999);
    EXPECT_TRUE(s["motors"]["open"].get<bool>());
    const golden::Result g = golden::check("remote_demo_text", run.png("/api/screen.png"));
    EXPECT_TRUE(g.ok) << g.message;

    // Held down and let go: the state shows the key only in between.
    run.post("/api/keys", {{"down", 0x100}});
    run.wait_for([](const json &j) { return j["keys"] == 0x100; });
    run.post("/api/keys", {{"up", 0x100}});
    run.wait_for([](const json &j) { return j["keys"] == 0; });
}

// Inputs are taken only while the run takes them: none during a replay
// (its inputs are the recording's) and none after the end. Each refusal
// says why, and nothing reaches the input log.
TEST(LiveApi, KeysAreRefusedDuringAReplayAndAfterTheEnd)
{
    struct Case {
        const char *what, *max_time, *reason;
        bool replaying;
    } cases[] = {
        {"replaying", "2s", "the run is a replay", true},
        {"ended", "100ms", "the run has ended", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LiveRun run("appimage", {"--max-time", c.max_time});
        if (c.replaying) run.sim.control().set_replaying(); // as a replay does before the run
        run.start();
        if (!c.replaying) run.wait_for([](const json &j) { return j["state"] == "ended"; });
        auto r = run.client().Post("/api/keys", json{{"press", "0x04"}}.dump(), "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 409) << r->body;
        EXPECT_NE(r->body.find(c.reason), std::string::npos) << r->body;
        EXPECT_EQ(run.sim.control().ask([&run] { return run.sim.control().inputs().size(); }).get(), 0u);
    }
}

TEST(LiveApi, PauseHoldsTimeAndStepRunsOneFrame)
{
    LiveRun run("frames_app", {"--max-time", "5s"});
    run.start();
    json p = run.post("/api/pause");
    EXPECT_EQ(p["state"], "paused");
    EXPECT_EQ(run.state()["time_ns"], p["time_ns"]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(run.state()["time_ns"], p["time_ns"]) << "virtual time moved while paused";

    uint64_t frames = p["frames"]["camera"];
    run.post("/api/step", {{"frames", 1}});
    // The state is already paused when the step is requested, so that word alone could match
    // before the step has run. Only a pause count above the earlier one shows that the run went on
    // and stopped again.
    json s = run.wait_for([&](const json &j) { return j["state"] == "paused" && j["pauses"] > p["pauses"]; });
    EXPECT_EQ(s["frames"]["camera"], frames + 1) << "exactly one frame";

    // Speed 0 means no pacing, so the rest of the 5 virtual seconds need not take 5 real ones.
    EXPECT_EQ(run.post("/api/speed", {{"speed", 0}})["speed"], 0.0);
    EXPECT_EQ(run.post("/api/resume")["state"], "running");
    run.wait_for([](const json &j) { return j["state"] == "ended"; });
    EXPECT_EQ(run.state()["status"], 0);
}

// A signal while paused (a script's run stopped by SIGTERM) ends the run
// where it stands: nothing runs after the pause, so its trace and recording
// end at the moment the script last saw.
TEST(LiveApi, ASignalWhilePausedEndsTheRunWhereItIsPaused)
{
    LiveRun run("appimage", {"--live-paused", "--speed", "0"});
    run.start();
    run.post("/api/run", {{"until", 0.5}});
    json s = run.wait_for([](const json &j) { return j["state"] == "paused" && j["time_ns"] > 0; });
    run.sim.control().stop(SIGTERM);
    run.thread.join();
    EXPECT_EQ(run.result.outcome, Outcome::Interrupted);
    EXPECT_EQ(run.result.time_ns, s["time_ns"].get<uint64_t>());
    EXPECT_EQ(run.result.instructions, s["instructions"].get<uint64_t>());
}

// Requests served between slices (and the page's feed) leave the run as
// it was: a trace at speed 1 under a stream of requests equals one at full
// speed without the live view.
TEST(LiveApi, PacedRunUnderRequestsMakesTheSameTrace)
{
    TempDir dir;
    // The key press is scheduled in virtual time. Sent over HTTP it would land at a moment set by
    // the host's timing, and the two traces could not be compared.
    const std::vector<std::string> common = {"--max-time", "0.3s", "--keys", "0.05:0x04"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), common.begin(), common.end());
        return more;
    };
    {
        TempDir card;
        simtest::make_sim("appimage", card.path, with({"--trace", (dir / "plain.jsonl").string()}))->run();
    }
    {
        LiveRun run("appimage", with({"--trace", (dir / "live.jsonl").string(), "--live-exit"}));
        run.start();
        // Pictures, until the run is over (then they are refused: --live-exit).
        int served = 0;
        // The loop ends at the first refused or unanswered request, which is how this test notices
        // the end of the run.
        for (auto r = run.client().Get("/api/screen.png"); r && r->status == 200; r = run.client().Get("/api/screen.png")) {
            served++;
        }
        EXPECT_GT(served, 3);
        EXPECT_EQ(run.state()["state"], "ended");
        run.thread.join();
    }
    // Both simulators are gone by now, as each lived in a block of its own. The size check keeps
    // two empty files from passing as equal, and EXPECT_TRUE on the comparison avoids printing
    // both traces on a mismatch.
    std::string a = simtest::read_file(dir / "plain.jsonl"), b = simtest::read_file(dir / "live.jsonl");
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b) << "the traces differ";
}

TEST(LiveApi, TheWorldsMapWhenAWorldIsLoaded)
{
    {
        LiveRun run("appimage", {"--max-time", "1s"});
        run.start();
        EXPECT_FALSE(run.state()["map"].get<bool>());
        EXPECT_EQ(run.client().Get("/api/map.png")->status, 404);
    }
    LiveRun run("appimage", {"--max-time", "1s", "--world", std::string(MBX_EXAMPLES_DIR) + "/worlds/room.json"});
    run.start();
    EXPECT_TRUE(run.state()["map"].get<bool>());
    Picture map = run.png("/api/map.png");
    EXPECT_EQ(std::max(map.width, map.height), 320);
}

// The busiest functions of the last seconds, from a profile the first ask
// starts: profile_app's calls at its start show in a long look back with
// their exact costs (its call graph is known), not in a short one.
TEST(LiveApi, BusiestFunctionsOfTheLastSeconds)
{
    LiveRun run("profile_app", {"--live-paused", "--max-time", "2s"});
    run.start();
    run.wait_for([](const json &j) { return j["state"] == "paused"; });
    auto profile = [&run](const std::string &query) {
        auto r = run.client().Get(("/api/profile" + query).c_str());
        EXPECT_TRUE(r && r->status == 200) << query << ": " << (r ? r->body : "no answer");
        json j = r ? json::parse(r->body) : json();
        std::map<std::string, json> by_name;
        for (const json &f : j["functions"]) by_name[f["name"]] = f;
        return std::pair{j, by_name};
    };
    auto [first, none] = profile("");
    EXPECT_EQ(first["seconds"], 0.0);
    EXPECT_TRUE(none.empty()) << first.dump();

    // At 0.15 s, with the run paused: the last 0.1 s holds frames but none
    // of Start's calls; since the start, every call at its exact cost.
    const auto run_to = [&run](double t) {
        run.post("/api/run", {{"until", t}});
        run.wait_for([t](const json &j) { return j["state"] == "paused" && j["time_ns"] >= uint64_t(t * 1e9); });
    };
    run_to(0.15);
    auto [recent, recent_fns] = profile("?seconds=0.1");
    EXPECT_GT(recent["seconds"].get<double>(), 0.0);
    EXPECT_LE(recent["seconds"].get<double>(), 0.1);
    EXPECT_EQ(recent_fns.count("Profile_Frame"), 1u) << recent.dump();
    EXPECT_EQ(recent_fns.count("Middle"), 0u) << recent.dump();

    const uint64_t frames = run.sim.control().ask([&run] { return run.sim.memory().read32(*run.sim.symbol("Profile_Frames")); }).get();
    const Symbol *leaf = run.sim.machine().image().symbol_at(*run.sim.symbol("Leaf"));
    ASSERT_TRUE(leaf && frames > 0);
    auto [all, fns] = profile("?seconds=60");
    EXPECT_EQ(all["by"], "instructions");
    for (const char *name : {"Start", "Middle", "Leaf", "Profile_Frame"}) {
        EXPECT_EQ(fns.count(name), 1u) << name << ": " << all.dump();
    }
    EXPECT_EQ(fns["Leaf"]["instructions"], leaf->size / 4 * (16 + frames));
    double shares = 0;
    for (const auto &[name, f] : fns) shares += f["share"].get<double>();
    EXPECT_GT(shares, 0.5);
    EXPECT_LE(shares, 1.0 + 1e-9);

    // Gone back to 0.05 s (the seek is not refused for the profile), it
    // starts afresh at the moment put back; run on to 0.15 s again, it
    // counts no more than the first time.
    run.post("/api/seek", {{"t", 0.05}});
    run.wait_for([](const json &j) { return j["state"] == "paused" && j["time_ns"] < 100000000; });
    auto [back, back_fns] = profile("?seconds=60");
    EXPECT_LE(back["seconds"].get<double>(), 0.06);
    EXPECT_LT(back["instructions"], all["instructions"]);
    run_to(0.15);
    auto [again, again_fns] = profile("?seconds=60");
    EXPECT_EQ(again_fns.count("Profile_Frame"), 1u) << again.dump();
    EXPECT_LE(again["instructions"], all["instructions"]);
    EXPECT_LE(again_fns["Leaf"]["instructions"], fns["Leaf"]["instructions"]);

    for (const char *bad : {"?seconds=0", "?seconds=61", "?seconds=x"}) {
        EXPECT_EQ(run.client().Get((std::string("/api/profile") + bad).c_str())->status, 400) << bad;
    }
}

TEST(LiveApi, OnlyTheServedAddressIsAnswered)
{
    LiveRun run("appimage", {"--max-time", "2s"});
    run.start();
    const std::string port = std::to_string(run.live.port());
    struct Case {
        std::string host, origin;
        int status;
        std::string header = "", value = ""; // one more header
    } cases[] = {
        {"127.0.0.1:" + port, "", 200},
        {"localhost:" + port, "http://localhost:" + port, 200},
        {"127.0.0.1:" + port, "http://127.0.0.1:" + port, 200},
        {"127.0.0.1:" + port, "http://evil.example", 403},
        {"127.0.0.1:" + port, "null", 403},
        {"127.0.0.1:" + port, "http://127.0.0.1:1", 403},
        {"evil.example:" + port, "", 403}, // a name rebound to the loopback address
        {"127.0.0.1", "", 403},
        // No Origin, but the browser says where the request comes from.
        {"127.0.0.1:" + port, "", 403, "Sec-Fetch-Site", "cross-site"},
        {"127.0.0.1:" + port, "", 403, "Sec-Fetch-Site", "same-site"},
        {"127.0.0.1:" + port, "", 200, "Sec-Fetch-Site", "same-origin"},
        {"127.0.0.1:" + port, "", 403, "Referer", "http://evil.example/page"},
        {"127.0.0.1:" + port, "", 403, "Referer", "http://127.0.0.1:" + port + ".evil.example/"},
        {"127.0.0.1:" + port, "", 200, "Referer", "http://127.0.0.1:" + port + "/"},
    };
    for (const Case &c : cases) {
        httplib::Headers h = {{"Host", c.host}};
        if (!c.origin.empty()) h.emplace("Origin", c.origin);
        if (!c.header.empty()) h.emplace(c.header, c.value);
        auto r = run.client().Post("/api/pause", h, "{}", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.host << " " << c.origin << " " << c.header << ": " << c.value;
    }
    EXPECT_EQ(run.state()["state"], "paused") << "the allowed ones paused the run";
    EXPECT_EQ(run.state()["state"], "paused");
}

// What robosim says of the address it listens on agrees with what it answers.
TEST(LiveView, TheBannerSaysWhoCanReachTheRun)
{
    struct Case {
        std::string host;
        std::vector<std::string> allow;
        std::string url, warning; // "" for none
    } cases[] = {
        {"127.0.0.1", {}, "http://127.0.0.1:0/", ""},
        {"::1", {}, "http://[::1]:0/", ""},
        {"0.0.0.0", {}, "http://127.0.0.1:0/", "but answers only requests that name 127.0.0.1, localhost or [::1]"},
        {"::", {}, "http://[::1]:0/", "but answers only requests that name"},
        {"0.0.0.0", {"robot-pc.local"}, "http://127.0.0.1:0/", "anyone who can reach it as robot-pc.local can watch"},
        {"fd00::5", {}, "http://[fd00::5]:0/", "anyone who can reach it as [fd00::5] can watch"},
    };
    for (const Case &k : cases) {
        Sim sim;
        LiveView live(sim);
        live.settings.host = k.host;
        live.settings.allow = k.allow;
        const std::vector<std::string> lines = live.banner();
        EXPECT_EQ(lines.at(0), "live view: " + k.url) << k.host;
        if (k.warning.empty()) EXPECT_EQ(lines.size(), 1u) << k.host;
        else EXPECT_NE(lines.back().find(k.warning), std::string::npos) << k.host << ": " << lines.back();
    }
}

TEST(LiveApi, BadRequestsAreRefused)
{
    LiveRun run("appimage", {"--max-time", "2s"});
    run.start();
    struct Case {
        const char *path, *body;
    } cases[] = {
        {"/api/keys", "not json"},          {"/api/keys", "[4]"},
        {"/api/keys", "{}"},                {"/api/keys", R"({"press": 0})"},
        {"/api/keys", R"({"press": 16777216})"}, {"/api/keys", R"({"down": "0xZZ"})"},
        {"/api/keys", R"({"press": 4, "hold": -1})"}, {"/api/step", R"({"frames": 0})"},
        {"/api/step", R"({"frames": "1"})"}, {"/api/speed", R"({"speed": -1})"},
        {"/api/speed", "{}"}, {"/api/speed", R"({"speed": 1e-12})"}, {"/api/speed", R"({"speed": 5e-324})"},
        {"/api/speed", R"({"speed": 1001})"},
    };
    for (const Case &c : cases) {
        auto r = run.client().Post(c.path, c.body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << c.path << " " << c.body;
        EXPECT_TRUE(json::parse(r->body).contains("error"));
    }
    EXPECT_EQ(run.state()["keys"], 0);
    EXPECT_EQ(run.client().Get("/api/nothing")->status, 404);
    // A body far past what any request needs is refused unread.
    auto big = run.client().Post("/api/keys", std::string(1 << 20, ' '), "application/json");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
}

// Event clients that connect and never read, more of them than the cap:
// each new one takes the oldest's place (which is told it was dropped), the
// run goes on to its end at full speed, and a client that reads sees the
// demo's events and the end.
TEST(LiveApi, EventClientsThatStopReadingDoNotHoldTheRun)
{
    LiveRun run("appimage", {"--max-time", "40s", "--speed", "0", "--keys", "0:0x04:hold", "--live-exit"},
                [](LiveView::Settings &s) { s.max_clients = 3; });
    const int port = run.live.port();
    auto idle = [port] {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        int small = 2048;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        timeval t{10, 0}; // a place never given up fails the test instead of hanging it
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        std::string req = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        EXPECT_EQ(send(fd, req.data(), req.size(), 0), ssize_t(req.size()));
        return fd;
    };
    int stalled[3] = {idle(), -1, -1};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stalled[1] = idle();
    // The cap: with two taken, one more gets in, and the next takes the oldest's place.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string seen;
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60, 0);
        c.Get("/api/events", [&](const char *data, size_t n) {
            seen.append(data, n);
            return seen.find("\"kind\":\"end\"") == std::string::npos;
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stalled[2] = idle();
    std::string oldest;
    char buf[4096];
    for (ssize_t n; oldest.find("event: dropped") == std::string::npos && (n = recv(stalled[0], buf, sizeof buf, 0)) > 0;) {
        oldest.append(buf, size_t(n));
    }
    EXPECT_NE(oldest.find("event: dropped"), std::string::npos) << oldest;

    run.start();
    run.thread.join(); // at full speed, whatever the stalled clients do
    reader.join();
    EXPECT_EQ(run.result.outcome, Outcome::TimeBudget);
    EXPECT_NE(seen.find("\"kind\":\"remote\""), std::string::npos) << seen.substr(0, 2000);
    EXPECT_NE(seen.find("\"kind\":\"motor\""), std::string::npos);
    EXPECT_NE(seen.find("\"kind\":\"end\""), std::string::npos) << seen.substr(seen.size() > 3000 ? seen.size() - 3000 : 0);
    for (int fd : stalled) close(fd);
}

// The page's event stream carries the application's debug prints.
TEST(LiveApi, DebugPrintsReachTheEventStream)
{
    LiveRun run("camera_print_app", {"--max-time", "5s", "--speed", "0", "--live-exit"});
    std::string seen;
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", run.live.port());
        c.set_read_timeout(60, 0);
        c.Get("/api/events", [&](const char *data, size_t n) {
            seen.append(data, n);
            return seen.find("\"kind\":\"end\"") == std::string::npos;
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.start();
    run.thread.join();
    reader.join();
    EXPECT_EQ(run.result.outcome, Outcome::Exited) << run.result.message;
    EXPECT_NE(seen.find("\"kind\":\"debug_print\",\"text\":\"frame 1: 160x120"), std::string::npos)
        << seen.substr(0, 2000);
}

TEST(LiveFeed, AReaderThatFallsARingBehindLags)
{
    // The ring holds four events. After the first read the reader stands at event 3; pushing 3 to
    // 9 leaves only 6 to 9, so its place is gone and the read reports a lag. It catches up by
    // starting again from oldest(). The zero timeouts keep the reads from waiting.
    LiveFeed feed(4);
    for (int i = 0; i < 3; i++) feed.push(std::to_string(i));
    LiveFeed::Batch b = feed.read(feed.oldest(), std::chrono::milliseconds(0));
    EXPECT_EQ(b.events, (std::vector<std::string>{"0", "1", "2"}));
    for (int i = 3; i < 10; i++) feed.push(std::to_string(i));
    EXPECT_TRUE(feed.read(b.next, std::chrono::milliseconds(0)).lagged);
    b = feed.read(feed.oldest(), std::chrono::milliseconds(0));
    EXPECT_EQ(b.events, (std::vector<std::string>{"6", "7", "8", "9"}));
    EXPECT_TRUE(feed.read(b.next, std::chrono::milliseconds(0)).events.empty());
}

} // namespace

// Rewinding on the page: paused at 2 s, a seek back to 1 s lands there with
// the history's range reported; a key pressed then starts a new branch
// (the history ends there, the run ends otherwise), and the run's inputs,
// downloaded as a scenario, make a fresh run that writes the forked run's
// trace byte for byte.
TEST(LiveApi, SeekThenForkAndTheKeptScenarioReplaysTheFork)
{
    TempDir dir;
    const std::string trace = (dir / "live.jsonl").string();
    const std::vector<std::string> opts = {"--max-time", "3s", "--snapshot-every", "50ms"};
    std::vector<std::string> live_opts = opts;
    live_opts.insert(live_opts.end(), {"--trace", trace, "--speed", "0"});
    LiveRun run("appimage", live_opts);
    run.sim.control().run_until(2000000000);
    run.start();
    json s = run.wait_for([](const json &j) { return j["state"] == "paused"; });
    EXPECT_GE(s["time_ns"].get<uint64_t>(), 2000000000u);
    ASSERT_TRUE(s.contains("history")) << s.dump();
    EXPECT_EQ(s["history"]["from_ns"], 0);
    EXPECT_GE(s["history"]["to_ns"].get<uint64_t>(), 2000000000u);

    s = run.post("/api/seek", {{"t", 1.0}});
    s = run.wait_for([](const json &j) { return j["state"] == "paused" && j["time_ns"] >= 1000000000u; });
    EXPECT_GE(s["time_ns"].get<uint64_t>(), 1000000000u);
    EXPECT_LT(s["time_ns"].get<uint64_t>(), 1100000000u);
    EXPECT_GE(s["history"]["to_ns"].get<uint64_t>(), 2000000000u) << "the future can still be sought";
    auto refused = run.client().Post("/api/seek", json{{"t", "soon"}}.dump(), "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);

    // Without a key the demo runs to the budget; stop, pressed now, ends it.
    run.post("/api/keys", {{"press", "0x100"}, {"hold", 0.3}});
    // The state shown is republished by the run thread after the input.
    s = run.wait_for([](const json &j) { return j["history"]["to_ns"].get<uint64_t>() < 1100000000u; });
    EXPECT_EQ(s["state"], "paused") << "the input dropped the future, and the run stays where it was";
    run.post("/api/resume");
    s = run.wait_for([](const json &j) { return j["state"] == "ended"; });
    EXPECT_EQ(s["status"], 0) << s.dump();
    EXPECT_LT(s["time_ns"].get<uint64_t>(), 1500000000u);

    auto kept = run.client().Get("/api/scenario");
    ASSERT_TRUE(kept && kept->status == 200);
    EXPECT_NE(kept->body.find(" press 0x100 for 0.300000000s"), std::string::npos) << kept->body;
    EXPECT_NE(kept->body.find(" exit 0"), std::string::npos) << kept->body;
    run.sim.control().close();
    run.thread.join();
    simtest::write_file(dir / "kept.scenario", kept->body);

    std::vector<std::string> again = opts;
    again.insert(again.end(), {"--trace", (dir / "again.jsonl").string(), "--scenario", (dir / "kept.scenario").string()});
    Sim replayed;
    FrontEnds front_ends(replayed);
    simtest::configure(replayed, dir / "card", again);
    ASSERT_EQ(replayed.load(simtest::arm_image("appimage")), "");
    const RunResult ended = replayed.run();
    EXPECT_EQ(ended.outcome, Outcome::Exited);
    EXPECT_EQ(front_ends.report(std::cout, ended.status()), 0) << kept->body;
    EXPECT_EQ(simtest::read_file(trace), simtest::read_file(dir / "again.jsonl"));
}
