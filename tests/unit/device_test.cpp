// Device control as the firmware sees it: arguments, unit conversions, the
// cut readings, the key masks and the motor bit set.
#include "runtime_fixture.h"

#include <string>
#include <vector>

namespace {

using Device = RuntimeTest;

std::vector<uint64_t> first_args(const std::string &name)
{
    std::vector<uint64_t> v;
    for (const fake::Call &c : fake::fw().named(name)) v.push_back(c.w[0]);
    return v;
}

TEST_F(Device, SleepAsksForUnitsOfSixRoundedDown)
{
    const struct {
        uint32 us;
        uint64_t units;
    } cases[] = {{0, 0}, {5, 0}, {6, 1}, {100, 16}, {0xFFFFFFFFu, 715827882}};
    for (auto &c : cases) {
        fake::reset();
        Sleep(c.us);
        MBX_Sleep(c.us);
        EXPECT_EQ(first_args("ZOPI_Sleep"), (std::vector<uint64_t>{c.units, c.units})) << c.us;
    }
}

TEST_F(Device, TimerIsTimerTwoCutTo16Bits)
{
    fw().timer2 = 65536 + 7;
    EXPECT_EQ(ReadTimer(), 7u);
    EXPECT_EQ(MBX_GetTimer(), 7u);
    fw().timer2 = 65536;
    EXPECT_EQ(ReadTimer(), 0u);
    fw().timer2 = 65535;
    EXPECT_EQ(MBX_GetTimer(), 65535u);
    ResetTimer();
    MBX_ResetTimer();
    EXPECT_EQ(fw().count("ZOPI_ResetTimer2"), 2u);
    EXPECT_EQ(ReadTimer(), 0u);
    for (const std::string &n : fw().names()) EXPECT_EQ(n.find("Timer0"), std::string::npos);
}

TEST_F(Device, BatteryReadingsCutAndScaled)
{
    fw().battery = 0x12345;
    EXPECT_EQ(GetBatteryVoltage(), 0x468);
    EXPECT_EQ(MBX_GetBatteryVoltage(), 0x2345u);
    fw().battery = 0xFFFFFFFFu;
    EXPECT_EQ(GetBatteryVoltage(), 8191);
    EXPECT_EQ(MBX_GetBatteryVoltage(), 0xFFFFu);
}

TEST_F(Device, KeyMasksSeeTheStatusShiftedRightByEight)
{
    const struct {
        uint32_t status;
        int mask;
        bool pressed;
    } cases[] = {
        {0xFFFFFF00u, 0, false},    // mask 0 is never pressed
        {0x0400, 0x0C, true},       // either of 0x04 and 0x08
        {0x0800, 0x0C, true},
        {0x0100, 0x0C, false},
        {0x0100, 0x01, true},       // status bit 8
        {0x00FF, 0x01, false},      // the low byte holds no keys
        {0x10000, 0x100, true},     // status bit 16
        {0x80000000u, 0x800000, true},
    };
    for (auto &c : cases) {
        fw().ctrl_status = c.status;
        EXPECT_EQ(GetRemoteKeyStatus(c.mask), c.pressed) << std::hex << c.status << " & " << c.mask;
    }
    // A logical shift: the top status bit arrives as bit 23, not as a sign.
    fw().ctrl_status = 0x80000500u;
    EXPECT_EQ(GetRemoteKeys(), 0x800005);
    EXPECT_EQ(MBX_Key_GetStatus(), 0x800005);
}

// The whole count, no cut; milliseconds at the robot's 1 ms tick.
TEST_F(Device, LongTimerReadsAllThirtyTwoBits)
{
    for (uint32_t count : {0u, 65535u, 65536u + 7u, 0xFFFFFFFFu}) {
        fw().timer2 = count;
        EXPECT_EQ(ReadTimerLong(), count);
        EXPECT_EQ(GetMilliseconds(), count * (TIMER_TICK_US / 1000u));
        EXPECT_EQ(ReadTimer(), count & 0xFFFFu);
    }
    EXPECT_EQ(fw().count("ZOPI_GetTimer2"), 12u);
}

// Each edge call keeps its own memory of the keys: a sequence of key words
// and what each call then reports.
TEST_F(Device, KeyEdgesSinceTheLastCallOfEach)
{
    const struct {
        uint32_t keys; // as GetRemoteKeys shows them
        int pressed, released;
    } steps[] = {
        {0x000, 0x000, 0x000},
        {0x004, 0x004, 0x000},         // pressed
        {0x004, 0x000, 0x000},         // still held: no new edge
        {0x104, 0x100, 0x000},
        {0x100, 0x000, 0x004},         // one released, the other held
        {0x009, 0x009, 0x100},         // two pressed, one released at once
        {0x000, 0x000, 0x009},
        {0x800000, 0x800000, 0x000},   // the top key bit
    };
    for (const auto &s : steps) {
        fw().ctrl_status = s.keys << 8 | 0xFF; // the low byte holds no keys
        EXPECT_EQ(GetRemoteKeysPressed(), s.pressed) << std::hex << s.keys;
        EXPECT_EQ(GetRemoteKeysReleased(), s.released) << std::hex << s.keys;
    }

    // Asking for one kind alone does not use up the other's edges.
    ResetRuntimeState();
    fw().ctrl_status = KEY_2 << 8;
    EXPECT_EQ(GetRemoteKeysPressed(), KEY_2);
    fw().ctrl_status = 0;
    EXPECT_EQ(GetRemoteKeysPressed(), 0);
    fw().ctrl_status = KEY_2 << 8;
    EXPECT_EQ(GetRemoteKeysReleased(), 0) << "held at its first call: nothing released yet";
    fw().ctrl_status = 0;
    EXPECT_EQ(GetRemoteKeysReleased(), KEY_2);
}

TEST_F(Device, KeyConstantsAreTheMasksOfTheStatusBits)
{
    const int keys[] = {KEY_0, KEY_1, KEY_2,  KEY_3,  KEY_4,  KEY_5,  KEY_6,  KEY_7,
                        KEY_8, KEY_9, KEY_10, KEY_11, KEY_12, KEY_13, KEY_14, KEY_15};
    for (int n = 0; n < 16; n++) {
        fw().ctrl_status = 1u << (8 + n);
        EXPECT_EQ(GetRemoteKeys(), keys[n]) << n;
    }
}

TEST_F(Device, AnalogueReadingsChannelsAndCuts)
{
    fw().adc[2] = 0x1ABCD;
    fw().adc[3] = 0x20001;
    EXPECT_EQ(GetLeftMotorCurrent(), 0xABCDu);
    EXPECT_EQ(MBX_Motor_GetLeftCurrent(), 0xABCDu);
    EXPECT_EQ(GetRightMotorCurrent(), 1u);
    EXPECT_EQ(MBX_Motor_GetRightCurrent(), 1u);
    EXPECT_EQ(ReadADC(0x102), 0xABCD); // only the low 8 bits pick the channel
    EXPECT_EQ(ReadADC(3), 1);
    EXPECT_EQ(first_args("ZOPI_ReadADC"), (std::vector<uint64_t>{2, 2, 3, 3, 2, 3}));
}

TEST_F(Device, InfraredLightInBothLayers)
{
    OpenIR();
    SetIR(true);
    SetIR(false);
    CloseIR();
    MBX_OpenIRControl();
    MBX_SetIRState(true);
    MBX_SetIRState(false);
    MBX_CloseIRControl();
    const std::vector<std::string> once = {"ZOPI_GetIRCtrl", "ZOPI_IRon", "ZOPI_IRoff", "ZOPI_QuitIRCtrl"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(fw().names(), twice);
}

TEST_F(Device, ApplicationMotorsPassSpeedsAndStopBeforeRelease)
{
    OpenMotors();
    SetMotors(99999999, -99999999);
    SetLeftMotor(-5);
    SetRightMotor(6);
    CloseMotors();
    EXPECT_EQ(fw().names(),
              (std::vector<std::string>{"ZOPI_MotorOpen", "ZOPI_SetMotorLeft", "ZOPI_SetMotorRight",
                                        "ZOPI_SetMotorLeft", "ZOPI_SetMotorRight", "ZOPI_SetMotorLeft",
                                        "ZOPI_SetMotorRight", "ZOPI_SetMotorLeft", "ZOPI_SetMotorRight",
                                        "ZOPI_MotorClose"}));
    auto word = [](int v) { return static_cast<uint64_t>(static_cast<uint32_t>(v)); };
    EXPECT_EQ(first_args("ZOPI_SetMotorLeft"), (std::vector<uint64_t>{0, word(99999999), word(-5), 0}));
    EXPECT_EQ(first_args("ZOPI_SetMotorRight"), (std::vector<uint64_t>{0, word(-99999999), word(6), 0}));
}

TEST_F(Device, RuntimeMotorBitSetSequences)
{
    MBX_Motor_Open();
    const struct {
        void (*set)(int);
        int speed;
        int32_t state;
    } steps[] = {
        {MBX_Motor_SetLeft, 5, 0x90},
        {MBX_Motor_SetLeft, 0, 0x80},  // off, direction kept
        {MBX_Motor_SetLeft, -3, 0x10},
        {MBX_Motor_SetRight, 1, 0x19},
        {MBX_Motor_SetRight, 0, 0x18},
        {MBX_Motor_SetRight, -99999999, 0x11},
        {MBX_Motor_SetLeft, 0, 0x01},
        {MBX_Motor_SetRight, 0, 0x00},
        {MBX_Motor_SetLeft, 99999999, 0x90}, // only the sign of the speed counts
    };
    std::vector<uint64_t> sent = {0};
    for (auto &s : steps) {
        s.set(s.speed);
        EXPECT_EQ(Motor_State, s.state);
        sent.push_back(static_cast<uint64_t>(s.state));
    }
    EXPECT_EQ(fw().names().front(), "ZOPI_MotorOpen");
    EXPECT_EQ(first_args("ZOPI_MotorCtrl"), sent);

    // The runtime layer's close does nothing at all.
    size_t calls = fw().calls.size();
    MBX_Motor_Close();
    EXPECT_EQ(fw().calls.size(), calls);
    EXPECT_EQ(Motor_State, 0x90);
}

TEST_F(Device, MotorOpenClearsEarlierBitsAndSetWithoutOpenStartsFromZero)
{
    MBX_Motor_SetRight(-2);
    EXPECT_EQ(first_args("ZOPI_MotorCtrl"), (std::vector<uint64_t>{0x01}));
    MBX_Motor_Open();
    EXPECT_EQ(Motor_State, 0);
    EXPECT_EQ(first_args("ZOPI_MotorCtrl"), (std::vector<uint64_t>{0x01, 0}));
}

} // namespace
