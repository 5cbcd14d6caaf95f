// What the live view costs a run at --speed 0: the wall time of whole runs
// without it, with it and no page, and with Debian's chromium showing the
// page (headless, as a person's browser would: the event stream, the
// screen and camera pictures it fetches). Wall-clock figures, so a
// benchmark and not a test; the median of a few runs each, beside the run
// thread's own CPU time, which other work on the machine disturbs less.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/front/live.h"
#include "sim/core/sim.h"

using namespace robosim;
namespace fs = std::filesystem;

namespace {

const char *kChromium = "/usr/bin/chromium";
constexpr int kRuns = 9;
constexpr int kStops = 3;

struct Workload {
    const char *label;
    std::string image;
    std::vector<std::string> options;
    std::function<void(Sim &)> setup;
};

enum class Mode { Plain, LiveNoPage, LiveWithPage };

// A headless chromium on the page; killed with its process group.
struct Browser {
    pid_t pid = -1;
    fs::path profile;
    explicit Browser(const std::string &url)
    {
        profile = fs::temp_directory_path() / ("robosim-bench-chromium-" + std::to_string(getpid()));
        std::fflush(stdout);
        pid = fork();
        if (pid == 0) {
            setsid(); // its own session (and process group), as a browser of its own would be
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string dir = "--user-data-dir=" + profile.string();
            std::vector<const char *> argv = {kChromium, "--headless=new", "--disable-gpu", "--no-first-run",
                                              "--mute-audio", dir.c_str()};
            if (geteuid() == 0) argv.push_back("--no-sandbox");
            argv.push_back(url.c_str());
            argv.push_back(nullptr);
            execv(kChromium, const_cast<char *const *>(argv.data()));
            _exit(127);
        }
    }
    ~Browser()
    {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(profile, ec);
    }
};

// Chromium on the live view's page, once the page has connected.
std::unique_ptr<Browser> open_page(LiveView &live)
{
    auto browser = std::make_unique<Browser>(live.url());
    httplib::Client c("127.0.0.1", live.port());
    for (int i = 0; i < 400; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto r = c.Get("/api/state");
        if (r && nlohmann::json::parse(r->body)["clients"].get<int>() >= 1) return browser;
    }
    throw std::runtime_error("chromium did not open the page");
}

struct Times {
    double wall, cpu; // seconds; cpu: the run thread's own
};

double thread_cpu()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

Times run_once(const Workload &w, Mode mode)
{
    static const fs::path card = fs::temp_directory_path() / "robosim-bench-card";
    Sim sim;
    LiveView live(sim);
    std::vector<std::string> opts = {"--quiet", "--card", card.string(), "--speed", "0"};
    opts.insert(opts.end(), w.options.begin(), w.options.end());
    if (mode != Mode::Plain) opts.insert(opts.end(), {"--live", "0", "--live-exit"});
    if (std::string err = sim.configure(opts); !err.empty()) throw std::runtime_error(err);
    if (std::string err = live.attach(w.image); !err.empty()) throw std::runtime_error(err);
    if (std::string err = sim.load(w.image); !err.empty()) throw std::runtime_error(err + " (build the arm preset first)");
    if (w.setup) w.setup(sim);

    std::unique_ptr<Browser> browser;
    if (mode == Mode::LiveWithPage) {
        // The run starts once the page is there and has drawn what it fetches first.
        browser = open_page(live);
    }
    // The server's threads have started (and the page has drawn what it
    // fetches first): what is measured is the run, not the start-up.
    if (mode != Mode::Plain) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto t0 = std::chrono::steady_clock::now();
    double c0 = thread_cpu();
    RunResult r = sim.run();
    Times t{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), thread_cpu() - c0};
    if (r.outcome != Outcome::Exited) throw std::runtime_error(std::string(w.label) + ": " + r.message);
    return t;
}

// The three ways in turn, run after run, so that the machine's own ups and
// downs fall on all of them alike.
void measure(const Workload &w, bool with_browser)
{
    const Mode modes[] = {Mode::Plain, Mode::LiveNoPage, Mode::LiveWithPage};
    const char *names[] = {"without the live view", "live view, no page", "live view, chromium on the page"};
    const int n = with_browser ? 3 : 2;
    std::vector<double> wall[3], cpu[3];
    for (int i = 0; i < kRuns; i++) {
        for (int m = 0; m < n; m++) {
            Times t = run_once(w, modes[m]);
            wall[m].push_back(t.wall);
            cpu[m].push_back(t.cpu);
        }
    }
    auto median = [](std::vector<double> &v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double base_wall = median(wall[0]), base_cpu = median(cpu[0]);
    for (int m = 0; m < n; m++) {
        double mw = median(wall[m]), mc = median(cpu[m]);
        std::printf("  %-34s wall %7.3f s  run thread %7.3f s", names[m], mw, mc);
        if (m) std::printf("   wall %+6.1f %%  run thread %+6.1f %%", (mw / base_wall - 1) * 100, (mc / base_cpu - 1) * 100);
        std::printf("\n");
    }
    if (!with_browser) std::printf("  %-34s skipped: no %s\n", names[2], kChromium);
}

// How long the live view takes to stop once the run has ended with
// chromium still on the page (its event stream and kept-alive idle
// connections open): what holds robosim's exit after --live-exit.
double stop_time(const std::string &image, bool with_browser)
{
    static const fs::path card = fs::temp_directory_path() / "robosim-bench-card";
    Sim sim;
    auto live = std::make_unique<LiveView>(sim);
    std::vector<std::string> opts = {"--quiet", "--card", card.string(), "--max-time", "1s", "--live", "0", "--live-exit"};
    if (std::string err = sim.configure(opts); !err.empty()) throw std::runtime_error(err);
    if (std::string err = live->attach(image); !err.empty()) throw std::runtime_error(err);
    if (std::string err = sim.load(image); !err.empty()) throw std::runtime_error(err);
    std::unique_ptr<Browser> browser;
    if (with_browser) {
        browser = open_page(*live);
    }
    sim.run();
    auto t0 = std::chrono::steady_clock::now();
    live.reset();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main()
{
    try {
        const std::string arm = MBX_ARM_BUILD_DIR;
        bool chromium = access(kChromium, X_OK) == 0;
        std::printf("robosim live view at --speed 0: medians of %d whole runs (wall time, and the run thread's CPU time)\n\n", kRuns);
        Workload demo{"the demo: 0x04 at 0.5 s, stop key at 30 s", arm + "/appimage",
                      {"--keys", "0.5:0x04, 30:0x100:hold"}, {}};
        Workload frames{"per-frame routine at 30 fps, 20 s asleep", arm + "/tests/bench_app",
                        {"--max-time", "0"}, [](Sim &sim) {
                            sim.memory().write32(*sim.symbol("Bench_Mode"), 1);
                            sim.memory().write32(*sim.symbol("Bench_Seconds"), 20);
                        }};
        for (const Workload *w : {&demo, &frames}) {
            std::printf("%s\n", w->label);
            measure(*w, chromium);
        }
        std::printf("\nStopping the live view after a 1 s run at real time (the most of %d):\n", kStops);
        for (bool page : {false, true}) {
            if (page && !chromium) continue;
            double most = 0;
            for (int i = 0; i < kStops; i++) most = std::max(most, stop_time(arm + "/appimage", page));
            std::printf("  %-34s %7.3f s\n", page ? "chromium on the page" : "no page", most);
        }
        std::printf("\nThe page follows the run through its event stream and fetches the\n"
                    "remote's screen on every frame drawn and the camera frame at most ten\n"
                    "times a second; its requests are served on the run thread between slices.\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "live_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
