// The delivered image in the simulator: the demo's key tests, its manoeuvre
// service by service, what reaches the remote control and the log, the
// remote's screen against its golden picture, and the demo linked from the
// delivered object module.
#include <algorithm>
#include <array>
#include <memory>
#include <sstream>

#include "sim/devices/drive.h"
#include "sim/devices/radio.h"
#include "sim/devices/remote_device.h"
#include "sim_fixture.h"
#include "tests/golden/golden.h"

using namespace robosim;
using simtest::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// A trigger key, then the stop key held from a moment when the manoeuvre
// (about 6.2 s) still runs, so that the demo ends at its next pass.
const std::string kDemoKeys = "0.01:0x04, 6:0x100:hold";

// The frame of "Guard Activated." at (5, 5) under the start settings.
const Bytes kDemoFrame = {0x43, 0x4d, 0x44, 0x53, 0xfc, 0x0a, 0x00, 0x01, 0x34, 0x00, 0x02, 0x07, 0x11,
                          0x00, 0x02, 0x00, 0x9e, 0x00, 0x02, 0x00, 0x02, 0x00, 0xff, 0xff, 0xff, 0x00,
                          0x05, 0x00, 0x05, 0x00, 'G',  'u',  'a',  'r',  'd',  ' ',  'A',  'c',  't',
                          'i',  'v',  'a',  't',  'e',  'd',  '.',  0x00, 0x03, 'E',  'N',  'D',  'S'};

struct Seen {
    std::string name;
    std::array<uint32_t, 4> w;
    uint32_t result;
    bool operator==(const Seen &) const = default;
};

// Every service call the image makes from now on.
std::shared_ptr<std::vector<Seen>> record(Sim &sim)
{
    auto seen = std::make_shared<std::vector<Seen>>();
    sim.services().observe([seen](const ServiceCall &c) {
        seen->push_back({c.info ? c.info->name : "?", c.w, c.result});
    });
    return seen;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) out.push_back(text.substr(at, end - at));
    EXPECT_EQ(at, text.size()) << "the log ends mid-line";
    return out;
}

std::vector<std::string> transport_lines(int index)
{
    const std::string i = std::to_string(index);
    return {"    Write Attempt 0", "      Waiting for Index " + i, "      Call 1: Right Index " + i, "    Send took 1 "};
}

// One pass of Run after Start, with the given keys held from the start.
struct Pass {
    TempDir card;
    std::unique_ptr<Sim> sim;
    std::shared_ptr<std::vector<Seen>> seen;
    CallResult run;

    explicit Pass(uint32_t keys, int passes = 1)
    {
        std::vector<std::string> opts;
        if (keys) opts = {"--keys", "0:" + std::to_string(keys) + ":hold"};
        sim = simtest::make_sim("appimage", card.path, opts);
        EXPECT_TRUE(sim->call("Start").returned());
        seen = record(*sim);
        for (int i = 0; i < passes; i++) run = sim->call("Run");
        EXPECT_TRUE(run.returned()) << run.message;
    }
    size_t count(const std::string &name) const
    {
        size_t n = 0;
        for (const Seen &s : *seen) n += s.name == name;
        return n;
    }
    // Key reads before the first service that is not one.
    size_t key_tests() const
    {
        size_t n = 0;
        while (n < seen->size() && (*seen)[n].name == "ZOPI_GetCtrlStatus") n++;
        return n;
    }
};

// The keys are tested in the order 0x100, 0x04, 0x08, 0x01, up to the first
// one pressed: the number of reads before the demo acts tells which.
TEST(Demo, EachPassTestsTheKeysInOrder)
{
    struct Case {
        uint32_t keys;
        size_t tests;
        bool again;     // Run's result
        bool manoeuvre; // the motors were driven
    };
    const Case cases[] = {
        {0, 4, true, false},      {0x02, 4, true, false},     {0x100, 1, false, false},
        {0x104, 1, false, false}, {0x04, 2, true, true},      {0x08, 3, true, true},
        {0x01, 4, true, true},    {0x0D, 2, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "keys 0x" << std::hex << c.keys);
        Pass p(c.keys);
        EXPECT_EQ(p.run.r0 != 0, c.again);
        EXPECT_EQ(p.key_tests(), c.tests);
        EXPECT_EQ(p.count("ZOPI_GetCtrlStatus"), c.tests) << "no key is read during the manoeuvre";
        EXPECT_EQ(p.count("ZOPI_MotorOpen"), c.manoeuvre ? 1u : 0u);
        EXPECT_EQ(p.count("ZOPI_SendRfVideo"), c.manoeuvre ? 1u : 0u) << "drawn and shown only with a trigger";
        if (!c.manoeuvre) {
            EXPECT_EQ(p.seen->size(), c.tests) << "nothing but the key tests";
        }
    }
}

// From the motors' opening on, the manoeuvre is exactly this sequence of
// motor, light and sleep services; the clear at its end is not shown.
TEST(Demo, ManoeuvreServiceByService)
{
    Pass p(0x04);
    const uint32_t fwd = 99999999, back = static_cast<uint32_t>(-99999999);
    std::vector<Seen> want = {{"ZOPI_MotorOpen", {}, 0}, {"ZOPI_SetMotorLeft", {0}, 0}, {"ZOPI_SetMotorRight", {0}, 0},
                              {"ZOPI_SetMotorLeft", {fwd}, 0}, {"ZOPI_SetMotorRight", {fwd}, 0}};
    for (int leg = 0; leg < 2; leg++) {
        for (int step = 0; step <= 30; step++) {
            want.push_back({"ZOPI_GetIRCtrl", {}, 0});
            want.push_back({step % 2 ? "ZOPI_IRon" : "ZOPI_IRoff", {}, 0});
            want.push_back({"ZOPI_QuitIRCtrl", {}, 0});
            want.push_back({"ZOPI_Sleep", {16}, 0});
        }
        if (leg == 0) {
            want.push_back({"ZOPI_SetMotorLeft", {back}, 0});
            want.push_back({"ZOPI_SetMotorRight", {back}, 0});
        }
    }
    for (const char *m : {"ZOPI_SetMotorLeft", "ZOPI_SetMotorRight", "ZOPI_SetMotorLeft", "ZOPI_SetMotorRight"}) {
        want.push_back({m, {0}, 0});
    }
    want.push_back({"ZOPI_MotorClose", {}, 0});

    std::vector<Seen> got;
    bool started = false;
    for (const Seen &s : *p.seen) {
        started = started || s.name == "ZOPI_MotorOpen";
        if (!started) continue;
        Seen k = s;
        const bool with_word = k.name == "ZOPI_SetMotorLeft" || k.name == "ZOPI_SetMotorRight" || k.name == "ZOPI_Sleep";
        k.w = with_word ? std::array<uint32_t, 4>{s.w[0], 0, 0, 0} : std::array<uint32_t, 4>{};
        k.result = 0;
        got.push_back(k);
    }
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the first difference is at "
                             << std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
    EXPECT_EQ(p.count("ZOPI_IRoff"), 32u);
    EXPECT_EQ(p.count("ZOPI_IRon"), 30u);
    EXPECT_EQ(p.sim->device<Drive>().state().ir_on, false) << "each leg ends with the light off";
    EXPECT_EQ(p.run.r0, 1u);
}

TEST(Demo, HeldTriggerStartsTheManoeuvreAgainAtTheNextPass)
{
    Pass p(0x08, 2);
    EXPECT_EQ(p.count("ZOPI_MotorOpen"), 2u);
    EXPECT_EQ(p.count("ZOPI_SendRfVideo"), 2u);
    const auto &frames = p.sim->device<Radio>().frames();
    ASSERT_EQ(frames.size(), 2u);
    // The second picture: the first pass's clear, then the text again, under index 2.
    EXPECT_EQ(frames[1].index, 2);
    EXPECT_EQ(frames[1].bytes[10], 9) << "starts with the clear screen of the first pass";
}

// The whole run with the default key script.
struct DemoRun {
    TempDir card;
    std::unique_ptr<Sim> sim;
    std::shared_ptr<std::vector<Seen>> seen;
    std::vector<Picture> shown; // the remote's screen after each frame it drew
    RunResult result;

    explicit DemoRun(const std::string &image = "appimage", std::vector<std::string> opts = {})
    {
        opts.insert(opts.end(), {"--keys", kDemoKeys});
        sim = simtest::make_sim(image, card.path, opts);
        seen = record(*sim);
        Remote &remote = sim->device<Remote>();
        sim->device<Radio>().on_frame([this, &remote](const RadioFrame &f) {
            if (f.sound && !f.repeat) shown.push_back(remote.picture());
        });
        result = sim->run();
    }
    std::vector<std::string> log() const { return lines(simtest::read_file(card / "Test" / "Mobex.log")); }
};

TEST(Demo, RemoteReceivesTheTextFrameAndTheClosingFrame)
{
    DemoRun d;
    EXPECT_EQ(d.result.outcome, Outcome::Exited) << d.result.message;
    const auto &frames = d.sim->device<Radio>().frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes, kDemoFrame);
    // After the acknowledged first frame: no begin command; Run's clear, the
    // close's clear, the close command.
    EXPECT_EQ(frames[1].bytes, (Bytes{'C', 'M', 'D', 'S', 0x5b, 0x01, 0x00, 0x02, 0x19, 0x00, 9, 0, 0, 0, 1, 9, 0, 0, 0,
                                      1, 4, 'E', 'N', 'D', 'S'}));
    EXPECT_TRUE(frames[0].sound && frames[1].sound);

    std::vector<std::string> want = transport_lines(1);
    for (const std::string &l : transport_lines(2)) want.push_back(l);
    EXPECT_EQ(d.log(), want);

    EXPECT_EQ(d.sim->device<Remote>().texts(), std::vector<std::string>{"Guard Activated."});
    EXPECT_EQ(d.sim->device<Drive>().state().open, false);
}

// The same picture as the remote model's own test of the frame: one baseline.
TEST(DemoGolden, RemoteScreenShowsTheMessage)
{
    DemoRun d;
    ASSERT_EQ(d.shown.size(), 2u);
    const golden::Result r = golden::check("remote_demo_text", d.shown[0]);
    EXPECT_TRUE(r.ok) << r.message;
    // The closing frame clears the screen: only the (black) camera shows.
    const Picture cleared = d.shown[1];
    EXPECT_EQ(cleared, Picture(cleared.width, cleared.height));
    EXPECT_TRUE(d.sim->device<Remote>().model().screen().through(0, 0));
}

// app.o linked on its own against the runtime: the same image bytes, and the
// same run, service call by service call.
TEST(Demo, ObjectModuleLinkedAgainstTheRuntimeBehavesTheSame)
{
    const std::string a = simtest::read_file(simtest::arm_image("appimage") + ".bin");
    const std::string b = simtest::read_file(simtest::arm_image("appimage_from_object") + ".bin");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the loaded bytes differ";

    DemoRun from_image("appimage"), from_object("appimage_from_object");
    EXPECT_EQ(from_object.result.outcome, Outcome::Exited) << from_object.result.message;
    EXPECT_GT(from_image.seen->size(), 300u);
    EXPECT_TRUE(*from_image.seen == *from_object.seen) << "the service calls differ";
    EXPECT_EQ(from_image.log(), from_object.log());
    EXPECT_EQ(from_image.shown, from_object.shown);
}

// A lost acknowledgement: the frame is drawn, sent again after 100 polls,
// acknowledged as a repeat and not drawn twice.
TEST(DemoLink, LostAcknowledgementMeansOneMoreAttempt)
{
    DemoRun d("appimage", {"--drop-acks", "1"});
    EXPECT_EQ(d.result.outcome, Outcome::Exited);
    const auto &frames = d.sim->device<Radio>().frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[0].ack_lost);
    EXPECT_TRUE(frames[1].repeat);
    EXPECT_EQ(frames[1].bytes, kDemoFrame);
    EXPECT_EQ(d.shown.size(), 2u);
    const auto log = d.log();
    ASSERT_EQ(log.size(), 2u + 100u + 4u + 4u);
    EXPECT_EQ(log[2], "      Call 1: Wrong Index 0");
    EXPECT_EQ(log[102], "    Write Attempt 1");
    EXPECT_EQ(log[105], "    Send took 2 ");
}

// A remote that never answers: ten attempts for the picture, the failure
// line, and the same for the closing frame; nothing is drawn.
TEST(DemoLink, RemoteOutOfReach)
{
    DemoRun d("appimage", {"--radio-drop", "all"});
    EXPECT_EQ(d.result.outcome, Outcome::Exited) << d.result.message;
    EXPECT_EQ(d.sim->device<Radio>().frames().size(), 20u);
    EXPECT_TRUE(d.shown.empty());
    const auto log = d.log();
    ASSERT_EQ(log.size(), 2u * (10u * 102u + 1u));
    EXPECT_EQ(log[1020], "  Frame send error - not successful in 10 attempts");
    EXPECT_EQ(log.back(), "  Frame send error - not successful in 10 attempts");
    EXPECT_EQ(d.sim->device<Drive>().state().open, false) << "the manoeuvre ran all the same";
}

// The radio acknowledges only what the remote's decoder finds sound: a frame
// whose header and checksum hold but whose commands do not is refused.
TEST(RemoteLink, MalformedCommandsAreNotAcknowledged)
{
    TempDir card;
    auto sim = simtest::make_sim("appimage", card.path);
    Radio &radio = sim->device<Radio>();
    Bytes bad = {'C', 'M', 'D', 'S', 0, 0, 0, 7, 16, 0, 2, 42, 'E', 'N', 'D', 'S'}; // code 42
    uint32_t sum = 0;
    for (size_t i = 8; i < bad.size(); i++) sum += bad[i];
    bad[4] = static_cast<uint8_t>(sum), bad[5] = static_cast<uint8_t>(sum >> 8);
    radio.receive(bad);
    EXPECT_FALSE(radio.frames().back().sound);
    EXPECT_NE(radio.frames().back().problem.find("unknown command"), std::string::npos) << radio.frames().back().problem;
    EXPECT_EQ(radio.acknowledged(), 0u);
    EXPECT_EQ(sim->device<Remote>().model().frames_drawn(), 0u);

    radio.receive(kDemoFrame);
    EXPECT_EQ(radio.acknowledged(), 1u);
    EXPECT_EQ(sim->device<Remote>().texts(), std::vector<std::string>{"Guard Activated."});
}

} // namespace

namespace {

// The outputs make demo keeps: the timeline and the pictures asked for.
TEST(DemoOutputs, TimelineAndPictures)
{
    TempDir dir;
    const std::string pics = (dir / "remote").string(), csv = (dir / "timeline.csv").string();
    DemoRun d("appimage", {"--timeline", csv, "--remote-png", pics, "--remote-at", "3s", "--remote-scale", "2"});
    ASSERT_EQ(d.result.outcome, Outcome::Exited);
    std::vector<std::string> rows;
    {
        std::istringstream in(simtest::read_file(csv));
        for (std::string l; std::getline(in, l);) rows.push_back(l);
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "time_s,event,left,right,ir");
    size_t on = 0, off = 0;
    double last = 0;
    for (size_t i = 1; i < rows.size(); i++) {
        const double t = std::stod(rows[i]);
        EXPECT_GE(t, last);
        last = t;
        on += rows[i].find(",ir_on,") != std::string::npos;
        off += rows[i].find(",ir_off,") != std::string::npos;
    }
    EXPECT_EQ(on, 30u);
    EXPECT_EQ(off, 32u);
    EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                           [](const std::string &r) { return r.find(",right,99999999,99999999,") != std::string::npos; }),
              rows.end());
    EXPECT_NE(rows.back().find(",motor_close,0,0,0"), std::string::npos) << rows.back();

    // The first frame's picture is the demo's message, scaled; at 3 s the
    // message still stands; the final picture is cleared.
    const Picture first = read_png(pics + "/frame-0001.png");
    EXPECT_EQ(first, scaled(d.shown[0], 2));
    EXPECT_EQ(read_png(pics + "/at-3.000000000s.png"), first);
    const Picture last_pic = read_png(pics + "/final.png");
    EXPECT_EQ(last_pic, Picture(320, 240));
}

} // namespace
