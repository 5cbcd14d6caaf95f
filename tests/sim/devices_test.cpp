// The firmware model's devices, reached through the real stubs of an
// image: the clock and its timers, the key script, motors and light, the
// radio's acknowledgements and transfers, the capture ring and the
// memory-mapped words.
#include "sim/devices/capture.h"
#include "sim/core/clock.h"
#include "sim/devices/drive.h"
#include "sim/devices/keys.h"
#include "sim/devices/radio.h"
#include "sim/devices/registers.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

struct DevicesTest : ::testing::Test {
    TempDir card;
    std::unique_ptr<Sim> sim;
    void start(std::vector<std::string> options = {}) { sim = simtest::make_sim("devices_app", card.path, options); }
    uint32_t svc(const char *stub, std::vector<uint32_t> args = {})
    {
        CallResult r = sim->call(stub, args);
        EXPECT_TRUE(r.returned()) << stub << ": " << r.message;
        return r.r0;
    }
    uint64_t now() { return sim->clock().now(); }
};

TEST_F(DevicesTest, SleepUnitsTimersAndBusyTime)
{
    start();
    uint64_t t0 = now();
    svc("ZOPI_Sleep", {16}); // what Sleep(100) asks for
    uint64_t slept = now() - t0;
    EXPECT_GE(slept, 100010000u); // and the firmware's 10 us for the call
    EXPECT_LT(slept, 100010100u); // and the stub's seven instructions

    svc("ZOPI_ResetTimer2");
    svc("ZOPI_Sleep", {160}); // one second
    EXPECT_EQ(svc("ZOPI_GetTimer2"), 1000u); // millisecond ticks

    // A busy loop passes time: 192 million instructions a second.
    CallResult r = sim->call("Busy", {1000});
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(r.instructions, 5u * 1000 + 5); // five a pass plus entry and exit, exactly
    uint64_t before = now();
    sim->call("Busy", {192000});
    EXPECT_NEAR(double(now() - before), 5.0 * 192000 / 192e6 * 1e9, 100.0);
}

TEST_F(DevicesTest, SettingsChangeTheClock)
{
    start({"--sleep-unit", "1ms", "--cpu-hz", "1000000", "--timer-tick", "10us", "--service-time", "0"});
    uint64_t t0 = now();
    svc("ZOPI_ResetTimer0");
    svc("ZOPI_Sleep", {3});
    EXPECT_GE(now() - t0, 3000000u);
    EXPECT_GE(svc("ZOPI_GetTimer0"), 300u);
    uint64_t before = now();
    sim->call("Busy", {1000}); // 5005 instructions at 1 MHz
    EXPECT_NEAR(double(now() - before), 5005000.0, 1000.0);
}

TEST_F(DevicesTest, KeyScriptOverVirtualTime)
{
    start({"--keys", "50ms:0x04, 200ms:0x100:hold", "--keys", "60ms:0x01:10ms"});
    EXPECT_EQ(svc("ZOPI_GetCtrlStatus"), 0u);
    svc("ZOPI_Sleep", {9}); // 56 ms
    EXPECT_EQ(svc("ZOPI_GetCtrlStatus"), 0x04u << 8);
    svc("ZOPI_Sleep", {1}); // 62.5 ms: both
    EXPECT_EQ(svc("ZOPI_GetCtrlStatus"), 0x05u << 8);
    svc("ZOPI_Sleep", {10}); // 125 ms: 0x01 is up again, 0x04 stays down until 250 ms
    EXPECT_EQ(svc("ZOPI_GetCtrlStatus"), 0x04u << 8);
    svc("ZOPI_Sleep", {100}); // 750 ms: the stop key, held
    EXPECT_EQ(svc("ZOPI_GetCtrlStatus"), 0x100u << 8);

    std::vector<Keys::Press> p;
    EXPECT_EQ(Keys::parse("# comment\n1.5:0x08:0.5s\n2s : 0x100 : hold", 200000000, p), "");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].at_ns, 1500000000u);
    EXPECT_EQ(p[0].until_ns, 2000000000u);
    EXPECT_EQ(p[1].until_ns, UINT64_MAX);
    for (const char *bad : {"1", "x:0x01", "1:0x1000000", "1:4:forever", "1:2:3:4"}) {
        EXPECT_NE(Keys::parse(bad, 0, p), "") << bad;
    }
}

TEST_F(DevicesTest, MotorsLightAndReadings)
{
    start({"--battery", "0x12345", "--adc", "7=99"});
    svc("ZOPI_MotorOpen");
    svc("ZOPI_SetMotorLeft", {99999999});
    svc("ZOPI_SetMotorRight", {uint32_t(-99999999)});
    const Drive &d = sim->device<Drive>();
    EXPECT_TRUE(d.state().open);
    EXPECT_EQ(d.state().left, 99999999);
    EXPECT_EQ(d.state().right, -99999999);
    EXPECT_EQ(svc("ZOPI_ReadADC", {2}), 120u); // a running motor draws current
    svc("ZOPI_MotorCtrl", {0x90});
    EXPECT_EQ(d.state().ctrl, 0x90u);
    svc("ZOPI_SetMotorRight", {0});
    svc("ZOPI_MotorCtrl", {0});
    EXPECT_EQ(svc("ZOPI_ReadADC", {3}), 0u);
    EXPECT_EQ(svc("ZOPI_ReadADC", {7}), 99u);
    EXPECT_EQ(svc("ZOPI_ReadBatteryVoltage"), 0x12345u);

    svc("ZOPI_GetIRCtrl");
    svc("ZOPI_IRon");
    svc("ZOPI_Sleep", {16});
    svc("ZOPI_IRoff");
    svc("ZOPI_QuitIRCtrl");
    EXPECT_FALSE(d.state().ir_on);
    EXPECT_NEAR(double(d.ir_on_ns()), 100e6 + 2 * 10e3, 1e3); // the sleep, and two service calls' firmware time
    EXPECT_TRUE(sim->warnings().empty());
}

// The first frame of the delivered demo: "Guard Activated." at (5, 5).
const std::vector<uint8_t> kDemoFrame = {
    0x43, 0x4d, 0x44, 0x53, 0xfc, 0x0a, 0x00, 0x01, 0x34, 0x00, 0x02, 0x07, 0x11, 0x00, 0x02, 0x00, 0x9e, 0x00,
    0x02, 0x00, 0x02, 0x00, 0xff, 0xff, 0xff, 0x00, 0x05, 0x00, 0x05, 0x00, 0x47, 0x75, 0x61, 0x72, 0x64, 0x20,
    0x41, 0x63, 0x74, 0x69, 0x76, 0x61, 0x74, 0x65, 0x64, 0x2e, 0x00, 0x03, 0x45, 0x4e, 0x44, 0x53};

TEST_F(DevicesTest, RadioAcknowledgesTheLastSoundFrame)
{
    start({"--radio-drop", "1", "--ack-delay", "10ms"});
    Radio &radio = sim->device<Radio>();
    std::vector<RadioFrame> consumed;
    radio.on_frame([&](const RadioFrame &f) { consumed.push_back(f); });
    const uint32_t buf = 0x00600000;
    sim->memory().write(buf, kDemoFrame.data(), kDemoFrame.size());
    svc("ZOPI_OpenRfVideo");
    svc("ZOPI_SendRfVideo", {buf, 52}); // lost on the way
    EXPECT_EQ(svc("ZOPI_GetCmdAck"), 0u);
    svc("ZOPI_SendRfVideo", {buf, 52});
    EXPECT_EQ(svc("ZOPI_GetCmdAck"), 0u); // not yet: the acknowledgement is delayed
    svc("ZOPI_Sleep", {2});
    EXPECT_EQ(svc("ZOPI_GetCmdAck"), 1u);
    svc("ZOPI_SendRfVideo", {buf, 52}); // a retransmission
    sim->memory().write(buf + 4, "\x00\x00\x00\x02", 4); // index 2 with a wrong sum
    svc("ZOPI_SendRfVideo", {buf, 52});
    svc("ZOPI_Sleep", {2});
    EXPECT_EQ(svc("ZOPI_GetCmdAck"), 1u); // the broken frame is not acknowledged
    svc("ZOPI_CloseRfVideo");

    ASSERT_EQ(radio.frames().size(), 4u);
    EXPECT_TRUE(radio.frames()[0].lost);
    ASSERT_EQ(consumed.size(), 3u); // the remote saw all but the lost one
    EXPECT_TRUE(consumed[0].sound);
    EXPECT_FALSE(consumed[0].repeat);
    EXPECT_TRUE(consumed[1].repeat);
    EXPECT_FALSE(consumed[2].sound);
    EXPECT_EQ(consumed[0].bytes, kDemoFrame);
}

TEST_F(DevicesTest, FileTransfersAreKeptAndRefusedAsSet)
{
    start({"--refuse-transfers", "1"});
    const uint32_t buf = 0x00600000;
    sim->memory().write(buf, "BMPS", 4);
    std::vector<std::string> delivered;
    sim->device<Radio>().on_transfer([&](const Transfer &t) { delivered.emplace_back(t.bytes.begin(), t.bytes.end()); });
    EXPECT_EQ(svc("ZOPI_TransFile", {buf, 4}), 0u);
    EXPECT_EQ(svc("ZOPI_TransFile", {buf, 4}), 1u);
    const auto &t = sim->device<Radio>().transfers();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_FALSE(t[0].delivered);
    EXPECT_TRUE(t[1].delivered);
    EXPECT_EQ(t[1].size, 4u);
    EXPECT_EQ(delivered, std::vector<std::string>{"BMPS"});
}

TEST_F(DevicesTest, CaptureRingAndItsPositionWord)
{
    start();
    uint32_t word = svc("ZOPI_GetAdcPosAddr");
    EXPECT_EQ(svc("Mmio_Read", {word}), 0xFFE76000u); // the ring's start
    Capture &cap = sim->device<Capture>();
    std::vector<uint8_t> block(1500, 0x5A);
    cap.write(block.data(), block.size());
    EXPECT_EQ(svc("Mmio_Read", {word}), 0xFFE76000u + 1500);
    EXPECT_EQ(svc("Mmio_Read", {0xFFE76000u + 1496}), 0x5A5A5A5Au); // the guest reads the ring in place
    cap.set_write_offset(8190);
    cap.write(block.data(), 4);
    EXPECT_EQ(cap.write_offset(), 2u); // wrapped
}

TEST_F(DevicesTest, MemoryMappedWords)
{
    start();
    EXPECT_EQ(svc("Mmio_Read", {Registers::kClockConfig}), 0x10000u); // the 192 MHz source
    svc("Mmio_Write", {Registers::kClockConfig, 5});
    EXPECT_EQ(svc("Mmio_Read", {Registers::kClockConfig}), 0x10000u); // read-only
    svc("Mmio_Write", {Registers::kApuClockDiv, 0x12345678});
    svc("Mmio_Write8", {Registers::kApuClockDiv + 1, 0xAB});
    EXPECT_EQ(svc("Mmio_Read", {Registers::kApuClockDiv}), 0x1234AB78u);

    // A device model hooks a word.
    Registers &regs = sim->device<Registers>();
    uint32_t written = 0;
    regs.on_write(Registers::kApuBase, [&](uint32_t, uint32_t, uint32_t v) {
        written = v;
        return v | 0x80000000u;
    });
    regs.on_read(Registers::kApuBase + 0x0C, [](uint32_t, uint32_t) { return 3u; });
    svc("Mmio_Write", {Registers::kApuBase, 1});
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(svc("Mmio_Read", {Registers::kApuBase}), 0x80000001u);
    EXPECT_EQ(svc("Mmio_Read", {Registers::kApuBase + 0x0C}), 3u);
    // Outside the mapped words nothing is there.
    EXPECT_EQ(sim->call("Mmio_Read", {0xFFF01000u}).outcome, Outcome::Unmapped);
}

} // namespace
