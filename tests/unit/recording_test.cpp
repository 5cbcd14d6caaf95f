// Recording from the capture ring into the fake card and the RAM image: the
// start, the blocks, the stop's header, replay, and running out of room.
#include "audio_support.h"

namespace {

using namespace audio_test;
using Recording = RuntimeTest;

const std::string kName = "A:\\rec.wav";

// Keeps up with the microphone, half a block at a time, until `blocks`
// blocks are recorded or a step reports the end. Returns the last result.
bool record(Mic &mic, size_t blocks)
{
    size_t steps = 0;
    while (Wave.DataLen < blocks * WAV_RECORD_BLOCK && steps++ < blocks * 4 + 8) {
        mic.advance(512);
        if (!WriteAudioData()) return false;
    }
    return true;
}

void expect_header(const std::string &file, uint32_t data_len)
{
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(get32(file, 4), data_len + 36);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(get32(file, 16), 16u);
    EXPECT_EQ(get32(file, 20), 0x00010001u); // PCM, one channel
    EXPECT_EQ(get32(file, 24), 8000u);
    EXPECT_EQ(get32(file, 28), 16000u);
    EXPECT_EQ(get32(file, 32), 0x00100002u); // block align 2, 16 bits
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(get32(file, 40), data_len);
}

std::string ram_image(uint32_t size) { return std::string(reinterpret_cast<char *>(Wave_Buffer), size); }

TEST_F(Recording, StartReplacesTheFileAndStopRightAwayGivesAnEmptyWav)
{
    fw().card[kName].bytes = "an older recording";
    ASSERT_TRUE(StartAudioRecording(kName.c_str()));
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "  WAVE RECORD: FS_OPEN SUCCEEDED",
                               "  WAVE RECORD: Deleting " + kName,
                               "  WAVE RECORD: Opening " + kName,
                               "  WAVE RECORD: File Opened",
                           }));
    std::vector<std::string> wav_calls;
    for (const fake::Call &c : fw().calls) {
        if (c.path == kName) wav_calls.push_back(c.name);
    }
    EXPECT_EQ(wav_calls, (std::vector<std::string>{"ZOPI_FS_FileDelete", "ZOPI_FS_FileCreate", "ZOPI_FS_FileOpen"}));
    EXPECT_EQ(fw().file(kName).size(), 44u); // room for the header
    EXPECT_EQ(Wave.FilePos, 44u);

    StopAudioRecording();
    expect_header(fw().file(kName), 0);
    EXPECT_EQ(fw().file(kName).size(), 44u);
    EXPECT_EQ(ram_image(44), fw().file(kName));
    EXPECT_EQ(Wave.BufferCount, 44u);
    EXPECT_EQ(open_files(), 0u);
    EXPECT_EQ(Wave.flag, 0u);
}

// Blocks go out whole, in ring order across its wrap, one per step and only
// once complete; the stop's header counts them; the same name then plays
// from RAM without reading the card.
TEST_F(Recording, BlocksInRingOrderThenReplayFromRam)
{
    Mic mic(pattern(40 * 1024));
    fw().timer2 = 0x12345;
    ASSERT_TRUE(StartAudioRecording(kName.c_str()));
    size_t lines = log_lines().size();
    size_t writes = fw().count("ZOPI_FS_FileWrite");
    mic.advance(1024);
    EXPECT_TRUE(WriteAudioData()); // block 0 is not complete at exactly 1024
    EXPECT_EQ(log_lines().size(), lines);
    EXPECT_EQ(fw().count("ZOPI_FS_FileWrite"), writes);

    ASSERT_TRUE(record(mic, 20));
    EXPECT_EQ(log_lines().back(), "  WAVE RECORD: ADC full... Writing (@9029)");
    EXPECT_EQ(log_lines().size(), lines + 20);
    StopAudioRecording();
    std::string file = fw().file(kName);
    expect_header(file, 20 * 1024);
    EXPECT_TRUE(file.substr(44) == mic.sound.substr(0, 20 * 1024));

    fw().calls.clear();
    ASSERT_TRUE(StartAudioPlayback(kName.c_str()));
    EXPECT_EQ(log_lines().back(), "  Using Buffer");
    Unit unit;
    ASSERT_TRUE(unit.play_to_end());
    EXPECT_EQ(card_calls_besides_log(), 0u);
    EXPECT_TRUE(unit.played == file.substr(44));
}

// Longer than the RAM buffer holds: the card file keeps every block and its
// header counts them all; the cut RAM image is never played in its place.
TEST_F(Recording, LongerThanTheRamBufferKeepsEverySampleOnTheCard)
{
    const size_t blocks = WAVE_BUFFER_SIZE / 1024 + 10;
    Mic mic(pattern((blocks + 1) * 1024));
    ASSERT_TRUE(StartAudioRecording(kName.c_str()));
    ASSERT_TRUE(record(mic, blocks));
    EXPECT_TRUE(WriteAudioData());
    StopAudioRecording();
    std::string file = fw().file(kName);
    expect_header(file, static_cast<uint32_t>(blocks * 1024));
    EXPECT_TRUE(file.substr(44) == mic.sound.substr(0, blocks * 1024));
    EXPECT_LE(Wave.BufferCount, static_cast<uint32>(WAVE_BUFFER_SIZE));

    ASSERT_TRUE(StartAudioPlayback(kName.c_str()));
    EXPECT_EQ(log_lines().back(), "  File Opened " + kName);
    Unit unit;
    ASSERT_TRUE(unit.play_to_end());
    EXPECT_TRUE(unit.played == file.substr(44));
}

// Without the card the recording goes into the RAM image alone. When the
// image is full the step finishes the recording with what it holds and
// reports the end; the stop after it changes nothing.
TEST_F(Recording, RamOnlyRecordingEndsWhenTheImageIsFull)
{
    fw().card_missing = true;
    Mic mic(pattern(WAVE_BUFFER_SIZE + 4096));
    ASSERT_TRUE(StartAudioRecording(kName.c_str()));
    EXPECT_EQ(log_lines().size(), 0u); // the log cannot be opened either
    EXPECT_FALSE(record(mic, 400));
    const uint32_t held = WAVE_BUFFER_SIZE - 44; // 307,156 bytes, about 19.2 s
    EXPECT_EQ(Wave.DataLen, held);
    EXPECT_EQ(Wave.flag, 0u);
    std::string image = ram_image(WAVE_BUFFER_SIZE);
    expect_header(image, held);
    EXPECT_TRUE(image.substr(44) == mic.sound.substr(0, held));
    EXPECT_FALSE(WriteAudioData());
    StopAudioRecording();
    EXPECT_TRUE(ram_image(WAVE_BUFFER_SIZE) == image);

    fw().card_missing = false;
    ASSERT_TRUE(StartAudioPlayback(kName.c_str()));
    EXPECT_EQ(log_lines().back(), "  Using Buffer");
    Unit unit;
    ASSERT_TRUE(unit.play_to_end());
    EXPECT_TRUE(unit.played == image.substr(44));
}

// A card that takes less than a whole block is full: the recording is
// finished with the bytes the card took.
TEST_F(Recording, CardOutOfRoomEndsTheRecording)
{
    const size_t room = 44 + 5 * 1024 + 100;
    fw().on("ZOPI_FS_FileWrite", [room](const fake::Call &c) -> int64_t {
        auto &f = fake::fw();
        auto it = f.open.find(static_cast<int32_t>(static_cast<uint32_t>(c.w[0])));
        auto *count = reinterpret_cast<uint32_t *>(c.w[3]);
        if (it == f.open.end()) return -1;
        std::string &bytes = f.card[it->second.first].bytes;
        size_t &pos = it->second.second;
        size_t len = static_cast<uint32_t>(c.w[2]);
        if (it->second.first == kName) len = std::min(len, room > pos ? room - pos : 0);
        if (bytes.size() < pos + len) bytes.resize(pos + len);
        std::memcpy(&bytes[pos], reinterpret_cast<const char *>(c.w[1]), len);
        pos += len;
        *count = static_cast<uint32_t>(len);
        return 0;
    });
    Mic mic(pattern(20 * 1024));
    ASSERT_TRUE(StartAudioRecording(kName.c_str()));
    EXPECT_FALSE(record(mic, 10));
    std::string file = fw().file(kName);
    EXPECT_EQ(file.size(), room);
    expect_header(file, 5 * 1024 + 100);
    EXPECT_TRUE(file.substr(44) == mic.sound.substr(0, 5 * 1024 + 100));
    EXPECT_EQ(open_files(), 0u);
}

TEST_F(Recording, FailedOpenGoesOnInRam)
{
    fw().on("ZOPI_FS_FileOpen", [](const fake::Call &c) -> int64_t {
        std::string p = fake::narrow(reinterpret_cast<unsigned short *>(c.w[0]));
        if (p == kName) return -7;
        int32_t h = fake::fw().next_handle++;
        fake::fw().open[h] = {p, 0};
        return h;
    });
    Mic mic(pattern(4096));
    ASSERT_TRUE(StartAudioRecording(kName.c_str()));
    EXPECT_EQ(log_lines().back(), "  WAVE RECORD: File Not Opened -7");
    ASSERT_TRUE(record(mic, 2));
    StopAudioRecording();
    EXPECT_EQ(fw().file(kName), "");
    expect_header(ram_image(44 + 2048), 2048);
    EXPECT_TRUE(ram_image(44 + 2048).substr(44) == mic.sound.substr(0, 2048));
}

// The runtime layer without a RAM buffer: no card, no recording.
TEST_F(Recording, WithoutRamBufferTheCardIsNeeded)
{
    TAG_HANDLE s{};
    fw().card_missing = true;
    EXPECT_FALSE(MBX_WAV_Record(kName.c_str(), &s));
    EXPECT_EQ(s.RamMax, WAV_NO_RAM_MAX);
    EXPECT_EQ(s.flag, 0u);
    EXPECT_FALSE(MBX_WAV_Recording(&s));

    fw().card_missing = false;
    EXPECT_TRUE(MBX_WAV_Record(kName.c_str(), &s));
    MBX_WAV_Stop(&s);
    expect_header(fw().file(kName), 0);
}

// A name too long is refused before anything is logged or touched.
TEST_F(Recording, LongNameIsRefusedUntouched)
{
    std::string name(256, 'n');
    EXPECT_FALSE(StartAudioRecording(name.c_str()));
    EXPECT_TRUE(fw().calls.empty());
    EXPECT_EQ(Wave.flag, 0u);
    std::string name255(255, 'n');
    EXPECT_TRUE(StartAudioRecording(name255.c_str()));
}

// One stream holds one thing: a recording started during a playback stops
// it, and a playback started during a recording finishes the recording.
TEST_F(Recording, StartsEndWhatRunsOnTheStream)
{
    WavShape w;
    w.data = pattern(40000);
    fw().card["A:\\p.wav"].bytes = wav_image(w);
    ASSERT_TRUE(StartAudioPlayback("A:\\p.wav"));
    ASSERT_TRUE(StartAudioRecording(kName.c_str()));
    EXPECT_EQ(APUCON() & 1, 0u);
    EXPECT_EQ(open_files(), 1u); // only the recording's file

    Mic mic(pattern(4096));
    ASSERT_TRUE(record(mic, 2));
    ASSERT_TRUE(StartAudioPlayback("A:\\p.wav"));
    expect_header(fw().file(kName), 2048);
    EXPECT_EQ(Wave.flag, WAV_FLAG_PLAYBACK);
    StopAudioRecording();
    EXPECT_EQ(open_files(), 0u);
}

} // namespace
