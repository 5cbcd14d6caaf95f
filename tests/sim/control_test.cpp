// The run's control interface driven from a second thread, as a front end
// drives it: pause, step, run until, keys through the input log, event
// subscribers, and pacing that leaves the run as it was.
#include <chrono>
#include <future>
#include <thread>

#include "sim/core/clock.h"
#include "sim/devices/keys.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;
using State = Control::State;

namespace {

constexpr uint64_t kFrameNs = 33333333; // one camera frame at 30 per second

// A run on a thread of its own; the test thread is the front end.
struct Driven {
    TempDir card;
    std::unique_ptr<Sim> sim;
    std::thread thread;
    RunResult result;

    Driven(const std::string &image, std::vector<std::string> options, bool start_paused = true)
    {
        sim = simtest::make_sim(image, card.path, options);
        sim->control().attach(false);
        if (start_paused) sim->control().pause();
    }
    void start()
    {
        thread = std::thread([this] { result = sim->run(); });
    }
    ~Driven()
    {
        if (thread.joinable()) {
            sim->control().close();
            thread.join();
        }
    }
    Control &control() { return sim->control(); }
    // Waits (bounded) until the run has paused more than `pauses` times.
    Control::Snapshot paused(uint64_t pauses = 0)
    {
        for (int i = 0; i < 20000; i++) {
            Control::Snapshot snap = control().snapshot();
            if (snap.state == State::Paused && snap.pauses > pauses) return snap;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the run did not pause";
        return control().snapshot();
    }
    // Posts a request that runs the guest on, and waits for the next pause.
    Control::Snapshot until_paused(const std::function<void(Control &)> &request)
    {
        uint64_t before = control().snapshot().pauses;
        request(control());
        return paused(before);
    }
    template <class F> auto ask(F fn)
    {
        auto f = control().ask(std::move(fn));
        EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return f.get();
    }
    uint32_t guest_word(const char *symbol)
    {
        return ask([this, symbol] { return sim->memory().read32(*sim->symbol(symbol)); });
    }
};

TEST(Control, PausedTimeStandsStillAndStepsAreExactFrames)
{
    Driven run("frames_app", {"--max-time", "5s"});
    run.start();
    Control::Snapshot at = run.paused();
    EXPECT_EQ(at.time_ns, 0u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(run.ask([&] { return run.sim->clock().now(); }), 0u) << "virtual time moved while paused";
    }
    EXPECT_EQ(run.sim->control().snapshot().instructions, at.instructions);

    for (uint64_t k = 1; k <= 3; k++) {
        Control::Snapshot s = run.until_paused([](Control &c) { c.step_frames(1); });
        // The main program sleeps: the step stops right after the frame's
        // routine, which took a few instructions past the frame time.
        EXPECT_GE(s.time_ns, k * 1000000000u / 30);
        EXPECT_LT(s.time_ns, k * 1000000000u / 30 + 1000);
        EXPECT_EQ(s.camera_frames, k);
        EXPECT_EQ(run.guest_word("Frame_Count"), k) << "one call of the per-frame routine a step";
    }
    EXPECT_EQ(run.until_paused([](Control &c) { c.step_frames(2); }).camera_frames, 5u);
    // Asleep between two frames: the run stops at the very nanosecond.
    EXPECT_EQ(run.until_paused([](Control &c) { c.run_until(510000000); }).time_ns, 510000000u);

    run.control().resume();
    run.thread.join();
    EXPECT_EQ(run.result.outcome, Outcome::Exited);
    EXPECT_EQ(run.control().snapshot().state, State::Ended);
    EXPECT_EQ(run.control().snapshot().status, 0);
    // Once the run is over, a request is refused at once rather than left waiting.
    auto late = run.control().ask([] { return 1; });
    ASSERT_EQ(late.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_THROW(late.get(), std::future_error);
}

TEST(Control, StepInABusyMainProgramStopsAtTheFrame)
{
    Driven run("appimage", {"--max-time", "1s"});
    run.start();
    run.paused();
    Control::Snapshot s = run.until_paused([](Control &c) { c.step_frames(1); });
    // The demo polls the keys without sleeping: the slice ends at the first
    // block past the frame time.
    EXPECT_GE(s.time_ns, kFrameNs);
    EXPECT_LT(s.time_ns, kFrameNs + 20000);
}

// A key pressed through the control interface at the recorded time makes
// exactly the trace that a scripted key at that time makes.
TEST(Control, InjectedKeyActsAndIsTracedAsAScriptedKey)
{
    TempDir dir;
    std::string injected_trace = (dir / "injected.jsonl").string();
    uint64_t at = 0;
    {
        Driven run("appimage", {"--max-time", "1.5s", "--trace", injected_trace});
        run.start();
        run.paused();
        run.until_paused([](Control &c) { c.run_until(300000000); });
        run.control().input({Control::Input::Press, 0x04, 200000000, "test"});
        Control::Snapshot s = run.until_paused([](Control &c) { c.run_until(800000000); });
        EXPECT_EQ(s.frames_drawn, 1u) << "the demo drew its message";
        EXPECT_GT(s.left, 0);
        EXPECT_GT(s.right, 0);
        const auto &log = run.ask([&] { return run.control().inputs(); });
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].source, "test");
        EXPECT_GE(log[0].time_ns, 300000000u);
        EXPECT_LT(log[0].time_ns, 300000000u + 20000);
        EXPECT_GT(log[0].instructions, 0u);
        at = log[0].time_ns;
        run.control().resume();
        run.thread.join();
    }
    std::string scripted_trace = (dir / "scripted.jsonl").string();
    TempDir card;
    auto sim = simtest::make_sim("appimage", card.path,
                                 {"--max-time", "1.5s", "--trace", scripted_trace, "--keys",
                                  std::to_string(at) + "ns:0x04:200ms"});
    sim->run();
    std::string a = simtest::read_file(injected_trace), b = simtest::read_file(scripted_trace);
    EXPECT_NE(a.find("\"kind\":\"keys\",\"mask\":\"0x00000004\""), std::string::npos);
    EXPECT_TRUE(a == b) << "the traces differ";
}

// Subscribers see every event without a trace file; a paced run with a
// front end attached makes the same events as a run at full speed.
TEST(Control, PacedRunWithSubscriberMakesTheSameTrace)
{
    TempDir dir;
    std::string file = (dir / "trace.jsonl").string();
    const std::vector<std::string> common = {"--max-time", "0.25s", "--keys", "0.05:0x04"};
    {
        TempDir card;
        auto opts = common;
        opts.insert(opts.end(), {"--trace", file, "--speed", "0"});
        simtest::make_sim("appimage", card.path, opts)->run();
    }
    std::string seen;
    std::vector<std::string> kinds;
    std::string paced_file = (dir / "paced.jsonl").string();
    {
        auto opts = common;
        opts.insert(opts.end(), {"--speed", "1", "--trace", paced_file});
        Driven run("appimage", opts, false);
        EXPECT_EQ(run.control().speed(), 1.0);
        run.control().subscribe([&](uint64_t, std::string_view kind, const std::string &line) {
            seen += line + "\n";
            kinds.emplace_back(kind);
        });
        auto t0 = std::chrono::steady_clock::now();
        run.start();
        run.thread.join();
        // Pacing waited: a quarter second of virtual time took about as long.
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    }
    std::string whole = simtest::read_file(file);
    ASSERT_EQ(whole.find("{\"t\":0.000000000,\"kind\":\"load\""), 0u);
    EXPECT_TRUE(whole == simtest::read_file(paced_file)) << "the paced run's trace differs";
    // The subscriber came after the image was loaded: all but the first
    // line, and each event of a collapsed run on its own.
    std::string expanded;
    std::istringstream lines(whole.substr(whole.find('\n') + 1));
    for (std::string line; std::getline(lines, line);) {
        // A collapsed run ends ,"count":N,"t_last":T} (args may hold a "count" of their own).
        size_t at = line.find(",\"t_last\":") == std::string::npos ? std::string::npos : line.rfind(",\"count\":");
        uint64_t n = at == std::string::npos ? 1 : std::stoull(line.substr(at + 9));
        if (at != std::string::npos) line = line.substr(0, at) + "}";
        for (uint64_t i = 0; i < n; i++) expanded += line.substr(line.find(',')) + "\n"; // times differ within a run
    }
    std::string seen_bodies;
    std::istringstream events(seen);
    for (std::string line; std::getline(events, line);) seen_bodies += line.substr(line.find(',')) + "\n";
    EXPECT_TRUE(seen_bodies == expanded) << "the subscriber's events differ from the trace file";
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), "service");
    EXPECT_EQ(kinds.back(), "end");
}

TEST(Control, KeysDownAndUpReleaseOnlyTheirOwnKeys)
{
    TempDir card;
    auto sim = simtest::make_sim("appimage", card.path, {"--keys", "0:0x100:1s"});
    Keys &keys = sim->device<Keys>();
    keys.down(100, 0x05);
    keys.up(200, 0x101);
    keys.press(300, 0x08, 50);
    struct Case {
        uint64_t t;
        uint32_t mask;
    } cases[] = {{50, 0x100}, {150, 0x105}, {200, 0x04}, {320, 0x0C}, {350, 0x04}, {2000000000, 0x04}};
    for (const Case &c : cases) EXPECT_EQ(keys.mask_at(c.t), c.mask) << "at " << c.t << " ns";
}

} // namespace
