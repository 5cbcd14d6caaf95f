// The audio unit driver through the fake register file, and the capture
// ring reader.
#include "audio_support.h"

namespace {

using namespace audio_test;
using AudioUnit = RuntimeTest;
using CaptureRing = RuntimeTest;

uint32_t &clock_word() { return fake_mmio::word(MBX_CLOCK_CONFIG); }
uint32_t &divider_word() { return fake_mmio::word(MBX_APU_CLOCK_DIV); }

TEST_F(AudioUnit, DividerFromTheRateAndTheSourceClock)
{
    struct Case {
        uint32_t clock;
        uint32_t rate;
        uint32_t field;
    } cases[] = {
        {0x10000, 8000, 92},   {0x10000, 11025, 67}, {0x10000, 16000, 45},
        {0x10000, 22050, 33},  {0x10000, 44100, 16}, {0x10000, 48000, 14},
        // iFBDV 62, iOTDV 0, iINDV 7: 27 MHz x 64 / 9 = 192 MHz
        {(62u << 7) | 7, 8000, 92},
        // iOTDV 3 (NO = 4), iINDV 0: 27 MHz x 64 / 8 = 216 MHz
        {(62u << 7) | (3u << 5), 8000, 104},
        // Rates the 10-bit field cannot divide down to, or 0: the slowest
        // clock; faster than the source allows: the fastest.
        {0x10000, 0, 1023},    {0x10000, 700, 1023},  {0x10000, 733, 1022},
        {0x10000, 750000, 0},  {0x10000, 800000, 0},  {0x10000, 0xFFFFFFFF, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        clock_word() = c.clock;
        divider_word() = 0xA5A5A000u | 0x3FF; // bits above the field keep their value
        Apu_Open(c.rate, 1);
        EXPECT_EQ(divider_word(), 0xA5A5A000u | c.field);
    }
}

TEST_F(AudioUnit, OpenSetsModeAndLeavesTheUnitStopped)
{
    for (uint16_t chn : {1, 2, 0, 3}) {
        SCOPED_TRACE(chn);
        fake_mmio::reset();
        PARCON() = 0x101; // bit 0 left over
        APUINT() = 0x3;
        APUCON() = 1;
        fake_mmio::word(MBX_APU_ENABLE_A) = 0x1000;
        Apu_Open(8000, chn);
        EXPECT_EQ(APUCON(), 0u);
        EXPECT_EQ(PARCON(), chn == 1 ? 0x131u : 0x130u);
        EXPECT_EQ(APUINT(), 0x30000u);
        EXPECT_EQ(VOLCON(), 0x1F1Fu);
        EXPECT_EQ(fake_mmio::word(MBX_APU_ENABLE_A), 0x1200u);
        EXPECT_EQ(fake_mmio::word(MBX_APU_ENABLE_B), 0x200u);
    }
}

TEST_F(AudioUnit, VolumeIsClampedAndDoubled)
{
    struct Case {
        uint8 v;
        uint32_t reg;
    } cases[] = {{40, 0x1F1F}, {31, 0x1F1F}, {7, 0x0707}, {0, 0}, {255, 0x1F1F}};
    for (const Case &c : cases) {
        Apu_SetVolume(c.v);
        EXPECT_EQ(VOLCON(), c.reg) << int(c.v);
    }
}

TEST_F(AudioUnit, HalvesLieBackToBack)
{
    Apu_Set_Buffer(0x00300000);
    Apu_Set_Buffer_Size(0, 4096);
    Apu_Set_Buffer_Size(1, 100);
    EXPECT_EQ(RAMBSAD(), 0x300000u);
    EXPECT_EQ(THAD1(), 0x301000u);
    EXPECT_EQ(THAD2(), 0x301064u);
    Apu_Set_Buffer_Size(0, 10); // the second half's end is not moved
    EXPECT_EQ(THAD1(), 0x30000Au);
    EXPECT_EQ(THAD2(), 0x301064u);
}

std::vector<int> fills;
void record_fill(uint8 index) { fills.push_back(index); }

// Which halves a poll refills, and when it stops the unit, by the flags set
// and the stop index.
TEST_F(AudioUnit, BusyPollRefillsOrStops)
{
    struct Case {
        uint32_t flags;
        uint8 stop_index;
        std::vector<int> fills;
        bool stops;
    } cases[] = {
        {0, 0, {}, false},        {1, 0, {0}, false},  {2, 0, {1}, false}, {3, 0, {0, 1}, false},
        // The last data waits in the other half: the played one is handed over for silence.
        {1, 1, {}, true},         {2, 1, {1}, false},  {1, 2, {0}, false}, {2, 2, {}, true},
        {3, 2, {0}, true},        {3, 1, {1}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " stop index " << int(c.stop_index));
        fake_mmio::reset();
        fills.clear();
        Apu_Register_Fetch_Data(record_fill);
        Apu_Open(8000, 1);
        Apu_Start();
        APUINT() = 0x30000 | c.flags;
        ApuStopIndex = c.stop_index;
        EXPECT_EQ(Apu_Is_Busy(), !c.stops);
        EXPECT_EQ(fills, c.fills);
        EXPECT_EQ(APUINT(), 0x30000u); // both flags handled and cleared
        EXPECT_EQ(Apufg, c.stops ? 1 : 0);
    }
}

// Stopped, every poll reports false and powers the unit down again.
TEST_F(AudioUnit, PollsAfterTheStopRepeatThePowerDown)
{
    Apu_Open(8000, 1);
    Apu_Start();
    EXPECT_EQ(fake_mmio::word(MBX_APU_ENABLE_B), 0x200u);
    Apu_Stop();
    EXPECT_EQ(VOLCON(), 0u);
    EXPECT_EQ(APUCON(), 0u);
    for (int i = 0; i < 2; i++) {
        VOLCON() = 0x1F1F;
        APUCON() = 1;
        fake_mmio::word(MBX_POWER_CONTROL) = 0x1;
        fake_mmio::word(MBX_APU_ENABLE_B) = 0x201;
        EXPECT_FALSE(Apu_Is_Busy());
        EXPECT_EQ(VOLCON(), 0u);
        EXPECT_EQ(APUCON(), 0x10000u);
        EXPECT_EQ(fake_mmio::word(MBX_POWER_CONTROL), 0x3u);
        EXPECT_EQ(fake_mmio::word(MBX_APU_ENABLE_B), 0x1u);
    }
    // No fetch-data routine registered: flags are cleared all the same.
    ASSERT_EQ(FillBuffer, nullptr);
    Apu_Start();
    APUINT() = 3;
    EXPECT_TRUE(Apu_Is_Busy());
    EXPECT_EQ(APUINT(), 0u);
}

TEST_F(CaptureRing, BlockCompletion)
{
    struct Case {
        uint32_t next_block;
        uint32_t write_offset;
        uint32_t complete;
    } cases[] = {
        {0, 0, 0},       {0, 1024, 0},    {0, 1025, 1},    {0, 8190, 1},
        {3072, 4096, 0}, {3072, 4097, 1}, {3072, 1000, 0}, // behind: not complete
        {7168, 0, 1},    {7168, 1023, 1}, {7168, 1024, 0}, {7168, 8000, 0},
    };
    for (const Case &c : cases) {
        uiStartAddress = c.next_block;
        set_write_offset(c.write_offset);
        EXPECT_EQ(Adc_Is_Fill_Data(), c.complete) << c.next_block << " at " << c.write_offset;
    }
    EXPECT_EQ(fw().count("ZOPI_GetAdcPosAddr"), std::size(cases)); // asked afresh each time
}

TEST_F(CaptureRing, BlocksAreHandedOutInRingOrder)
{
    Adc_Start();
    for (uint32_t k = 0; k < 9; k++) {
        uint8 *block = Adc_Get_Recorded_Data_Address();
        EXPECT_EQ(MBX_Mmio_Address(block), MBX_CAPTURE_RING + (k % 8) * 1024) << k;
    }
    uiStartAddress = 7168;
    Adc_Start();
    EXPECT_EQ(uiStartAddress, 0u);
}

TEST_F(CaptureRing, LengthSinceTheNextBlock)
{
    uiStartAddress = 2048;
    set_write_offset(1000);
    EXPECT_EQ(Adc_Get_Recorded_Data_Length(), 1024u);
    set_write_offset(2048 + 300);
    EXPECT_EQ(Adc_Get_Recorded_Data_Length(), 300u);
}

} // namespace

namespace {

// Every driver operation takes the unit's address first, registering the
// fetch routine included.
TEST_F(RuntimeTest, RegisteringTheFetchRoutineTakesTheUnit)
{
    Apu = nullptr;
    Apu_Register_Fetch_Data(nullptr);
    EXPECT_EQ(reinterpret_cast<volatile void *>(Apu), static_cast<volatile void *>(MBX_Mmio_Word(MBX_APU_BASE)));
}

} // namespace
