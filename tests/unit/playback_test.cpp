// Playback through the fake card and the audio unit as the hardware plays:
// priming, refills, the end, the RAM image, and starts that fail.
#include "audio_support.h"

#include <set>

namespace {

using namespace audio_test;
using Playback = RuntimeTest;

std::string put_wav(const std::string &name, const std::string &data, WavShape w = {})
{
    w.data = data;
    fake::fw().card[name].bytes = wav_image(w);
    return data;
}

uint32_t half_size(int h) { return h == 0 ? THAD1() - RAMBSAD() : THAD2() - THAD1(); }

// Priming fills both halves; the stop index says which holds the last data
// (a file that fits in the first half gets a second half of silence); every
// byte is played once, in order, and the poll then reports the end. When
// polls come late the unit plays on past the last data: silence, never
// sound it played before. (The walk reads 12 bytes at offset 36, so the
// shortest playable file has 4 data bytes.)
TEST_F(Playback, EverySizePlaysWholeAndEnds)
{
    struct Case {
        uint32_t size;
        uint32_t half0, half1;
        uint8 stop_index; // after priming
        int halves;       // played until the unit stops
    } cases[] = {
        {4, 4, 4096, 1, 1},       {4096, 4096, 4096, 1, 1},
        {4097, 4096, 1, 2, 2},    {8192, 4096, 4096, 2, 2}, {8193, 4096, 4096, 0, 3},
        {20000, 4096, 4096, 0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        fake::reset();
        ResetRuntimeState();
        std::string data = put_wav("A:\\t.wav", pattern(c.size, c.size));
        ASSERT_TRUE(StartAudioPlayback("A:\\t.wav"));
        EXPECT_EQ(half_size(0), c.half0);
        EXPECT_EQ(half_size(1), c.half1);
        EXPECT_EQ(ApuStopIndex, c.stop_index);
        EXPECT_EQ(APUCON() & 1, 1u);
        Unit unit;
        ASSERT_TRUE(unit.play_to_end());
        EXPECT_EQ(unit.halves, c.halves);
        EXPECT_TRUE(unit.played == data) << unit.played.size() << " bytes played";
        EXPECT_EQ(APUCON() & 1, 0u);
        EXPECT_TRUE(open_files() == 0); // the file is closed at the end
        EXPECT_FALSE(IsAudioPlaying()); // and asking again closes nothing twice
        EXPECT_EQ(fw().count("ZOPI_FS_FileClose"), 1u);

        // A poll up to one half late (any later and sound still playing is lost anyway).
        {
            const int per_poll = 2;
            fake::reset();
            ResetRuntimeState();
            put_wav("A:\\t.wav", pattern(c.size, c.size));
            ASSERT_TRUE(StartAudioPlayback("A:\\t.wav"));
            Unit late;
            ASSERT_TRUE(late.play_to_end(per_poll));
            ASSERT_GE(late.played.size(), data.size());
            EXPECT_TRUE(late.played.compare(0, data.size(), data) == 0);
            EXPECT_EQ(late.played.find_first_not_of('\0', data.size()), std::string::npos)
                << "stale sound after the last data";
        }
    }
}

// The format reaches the unit: rate and channel mode; bytes go unchanged.
TEST_F(Playback, FormatSetsClockAndMode)
{
    fake_mmio::word(MBX_CLOCK_CONFIG) = 0x10000;
    WavShape w;
    w.rate = 44100;
    w.channels = 2;
    put_wav("A:\\w.wav", pattern(300), w);
    ASSERT_TRUE(StartAudioPlayback("A:\\w.wav"));
    EXPECT_EQ(fake_mmio::word(MBX_APU_CLOCK_DIV) & 0x3FF, 16u);
    EXPECT_EQ(PARCON() & 1, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(Audio_Buffer), 300), pattern(300));
}

TEST_F(Playback, LogsTheStartAndTheFile)
{
    put_wav("A:\\t.wav", pattern(10));
    ASSERT_TRUE(StartAudioPlayback("A:\\t.wav"));
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"PLAYBACK TIME", "  File Opened A:\\t.wav"}));
    EXPECT_STREQ(reinterpret_cast<char *>(Wave.FileName), "A:\\t.wav");
}

// A file the unit cannot play is refused before the unit starts: its file
// is closed and the log names the format.
TEST_F(Playback, UnplayableFormatIsRefused)
{
    WavShape w;
    w.bits = 8;
    put_wav("A:\\b.wav", pattern(3000), w);
    EXPECT_FALSE(StartAudioPlayback("A:\\b.wav"));
    EXPECT_TRUE(open_files() == 0);
    EXPECT_EQ(APUCON() & 1, 0u);
    EXPECT_EQ(log_lines().back(), "  WAVE: 8-bit 1-channel sound cannot be played");
    EXPECT_FALSE(IsAudioPlaying());
}

// A second playback of the same name is served from RAM: the card is not
// touched. The name comparison is exact.
TEST_F(Playback, SameNameReplaysFromRam)
{
    std::string data = put_wav("A:\\t.wav", pattern(20000));
    put_wav("A:\\T.wav", pattern(100));
    ASSERT_TRUE(StartAudioPlayback("A:\\t.wav"));
    ASSERT_TRUE(Unit().play_to_end());

    fw().calls.clear();
    fw().card.erase("A:\\t.wav"); // proves the card is not read
    ASSERT_TRUE(StartAudioPlayback("A:\\t.wav"));
    EXPECT_EQ(card_calls_besides_log(), 0u);
    Unit unit;
    ASSERT_TRUE(unit.play_to_end());
    EXPECT_TRUE(unit.played == data);
    std::vector<std::string> lines = log_lines();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"PLAYBACK TIME", "  Using Buffer"}));

    ASSERT_TRUE(StartAudioPlayback("A:\\T.wav"));
    EXPECT_EQ(log_lines().back(), "  File Opened A:\\T.wav");
}

// A file larger than the RAM buffer plays whole from the card and ends; the
// part the RAM image holds never stands in for it.
TEST_F(Playback, FileLargerThanTheRamImagePlaysWholeFromTheCard)
{
    std::string data = put_wav("A:\\big.wav", pattern(WAVE_BUFFER_SIZE + 5000));
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(StartAudioPlayback("A:\\big.wav"));
        EXPECT_EQ(log_lines().back(), "  File Opened A:\\big.wav");
        Unit unit;
        ASSERT_TRUE(unit.play_to_end());
        EXPECT_TRUE(unit.played == data) << unit.played.size();
    }
}

// An image that was not read to its end is not whole either: a playback
// stopped early, or one whose file is shorter than its data chunk says (it
// ends at the file's end).
TEST_F(Playback, IncompleteImagesAreNotReplayed)
{
    std::string data = put_wav("A:\\t.wav", pattern(30000));
    ASSERT_TRUE(StartAudioPlayback("A:\\t.wav"));
    Unit unit;
    unit.play_half();
    EXPECT_TRUE(IsAudioPlaying());
    StopAudioRecording();
    ASSERT_TRUE(StartAudioPlayback("A:\\t.wav"));
    EXPECT_EQ(log_lines().back(), "  File Opened A:\\t.wav");
    StopAudioRecording();

    WavShape w;
    w.data_size = 50000; // the data chunk claims more than the file has
    put_wav("A:\\short.wav", pattern(9000), w);
    for (int pass = 0; pass < 2; pass++) {
        ASSERT_TRUE(StartAudioPlayback("A:\\short.wav"));
        EXPECT_EQ(log_lines().back(), "  File Opened A:\\short.wav");
        Unit u;
        ASSERT_TRUE(u.play_to_end());
        EXPECT_TRUE(u.played == pattern(9000));
    }
}

TEST_F(Playback, NamesUpTo255CharactersAreTaken)
{
    std::string name255 = "A:\\" + std::string(252, 'n');
    put_wav(name255, pattern(10));
    EXPECT_TRUE(StartAudioPlayback(name255.c_str()));
    StopAudioRecording();

    fw().calls.clear();
    std::string name256 = name255 + "x";
    fw().card[name256].bytes = fw().card[name255].bytes;
    EXPECT_FALSE(StartAudioPlayback(name256.c_str()));
    EXPECT_EQ(card_calls_besides_log(), 0u);
    EXPECT_EQ(log_lines().back(), "PLAYBACK TIME");
    EXPECT_EQ(reinterpret_cast<char *>(Wave.FileName), name255);
}

TEST_F(Playback, FileThatCannotBeOpened)
{
    put_wav("A:\\t.wav", pattern(10));
    ASSERT_TRUE(StartAudioPlayback("A:\\t.wav"));
    ASSERT_TRUE(Unit().play_to_end());
    fw().calls.clear();
    EXPECT_FALSE(StartAudioPlayback("A:\\none.wav"));
    EXPECT_EQ(fw().count("ZOPI_FS_Close"), 1u);
    EXPECT_EQ(log_lines().back(), "PLAYBACK TIME");
    EXPECT_STREQ(reinterpret_cast<char *>(Wave.FileName), "A:\\t.wav");
    // The image of the earlier name is still whole.
    EXPECT_TRUE(StartAudioPlayback("A:\\t.wav"));
    EXPECT_EQ(log_lines().back(), "  Using Buffer");
}

// A start whose file fails (no such file, or a header the walk refuses)
// while another playback runs: the running one plays on from its own file,
// and the failed file is not left open.
TEST_F(Playback, FailedStartLeavesTheRunningPlaybackAlone)
{
    std::string data = put_wav("A:\\run.wav", pattern(40000));
    WavShape bad;
    bad.fmt_size = 18;
    put_wav("A:\\bad.wav", pattern(100), bad);
    ASSERT_TRUE(StartAudioPlayback("A:\\run.wav"));
    Unit unit;
    unit.play_half();
    ASSERT_TRUE(IsAudioPlaying());

    EXPECT_FALSE(StartAudioPlayback("A:\\bad.wav"));
    EXPECT_EQ(open_files(), 1u);
    unit.play_half();
    ASSERT_TRUE(IsAudioPlaying());
    EXPECT_FALSE(StartAudioPlayback("A:\\none.wav"));
    ASSERT_TRUE(unit.play_to_end());
    EXPECT_TRUE(unit.played == data) << unit.played.size();
    EXPECT_TRUE(open_files() == 0);

    // Its image was overwritten in part by the failed file: not replayed.
    ASSERT_TRUE(StartAudioPlayback("A:\\run.wav"));
    EXPECT_EQ(log_lines().back(), "  File Opened A:\\run.wav");
}

// With nothing running, a refused header leaves no file open either.
TEST_F(Playback, RefusedHeaderClosesItsFile)
{
    WavShape bad;
    bad.tag = 2;
    put_wav("A:\\bad.wav", pattern(100), bad);
    EXPECT_FALSE(StartAudioPlayback("A:\\bad.wav"));
    EXPECT_TRUE(open_files() == 0);
    EXPECT_STREQ(reinterpret_cast<char *>(Wave.FileName), "A:\\bad.wav");
    EXPECT_FALSE(IsAudioPlaying());
    EXPECT_EQ(fw().count("ZOPI_FS_FileClose"), 1u);
}

// A successful start replaces the running playback and closes its file.
TEST_F(Playback, NewStartReplacesTheRunningOne)
{
    put_wav("A:\\one.wav", pattern(40000, 1));
    std::string two = put_wav("A:\\two.wav", pattern(9000, 2));
    ASSERT_TRUE(StartAudioPlayback("A:\\one.wav"));
    Unit().play_half();
    ASSERT_TRUE(IsAudioPlaying());
    ASSERT_TRUE(StartAudioPlayback("A:\\two.wav"));
    EXPECT_EQ(open_files(), 1u);
    Unit unit;
    ASSERT_TRUE(unit.play_to_end());
    EXPECT_TRUE(unit.played == two);
    EXPECT_TRUE(open_files() == 0);
}

// StopAudioRecording during a playback silences and stops the unit at once
// and closes the file.
TEST_F(Playback, StopDuringPlayback)
{
    put_wav("A:\\t.wav", pattern(40000));
    ASSERT_TRUE(StartAudioPlayback("A:\\t.wav"));
    StopAudioRecording();
    EXPECT_EQ(VOLCON(), 0u);
    EXPECT_EQ(APUCON() & 1, 0u);
    EXPECT_TRUE(open_files() == 0);
    EXPECT_EQ(Wave.flag, 0u);
    APUINT() |= 1; // a half that ended just before the stop
    EXPECT_FALSE(IsAudioPlaying());
    EXPECT_EQ(fw().count("ZOPI_FS_FileClose"), 1u);
}

// A WAV in memory plays whole through the same playback, with no card
// call, and is refused by the same checks; the stop and a later file
// start end it as they end a file.
TEST_F(Playback, SoundFromMemoryPlaysThroughTheSamePlayback)
{
    const std::string data = pattern(20000, 5);
    WavShape shape;
    shape.data = data;
    const std::string wav = wav_image(shape);
    Log("the log file is open"); // its own card calls come first
    fw().calls.clear();
    ASSERT_TRUE(StartAudioPlaybackFromMemory(wav.data(), uint32_t(wav.size())));
    EXPECT_EQ(card_calls_besides_log(), 0u);
    Unit unit;
    ASSERT_TRUE(unit.play_to_end());
    EXPECT_TRUE(unit.played == data) << unit.played.size() << " bytes played";
    std::vector<std::string> lines = log_lines();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"PLAYBACK TIME", "  Using Buffer"}));

    // Refused: the same header checks as a file, a null or short image.
    WavShape eight_bit;
    eight_bit.bits = 8;
    eight_bit.data = pattern(100);
    WavShape fmt18;
    fmt18.fmt_size = 18;
    fmt18.data = pattern(100);
    for (const std::string &bad : {wav_image(eight_bit), wav_image(fmt18), wav.substr(0, 40), std::string()}) {
        EXPECT_FALSE(StartAudioPlaybackFromMemory(bad.data(), uint32_t(bad.size())));
    }
    EXPECT_FALSE(StartAudioPlaybackFromMemory(nullptr, 1000));

    // A refused image leaves a running sound alone; StopAudioRecording stops it.
    ASSERT_TRUE(StartAudioPlaybackFromMemory(wav.data(), uint32_t(wav.size())));
    Unit running;
    running.play_half();
    ASSERT_TRUE(IsAudioPlaying());
    EXPECT_FALSE(StartAudioPlaybackFromMemory(wav.data(), 40));
    running.play_half();
    ASSERT_TRUE(IsAudioPlaying());
    StopAudioRecording();
    EXPECT_EQ(APUCON() & 1, 0u);
    EXPECT_FALSE(IsAudioPlaying());
}

// A recording is finished before a sound from memory starts, and the
// recording's RAM image still replays under its name afterwards.
TEST_F(Playback, SoundFromMemoryFinishesARecordingAndKeepsItsImage)
{
    WavShape shape;
    shape.data = pattern(3000, 9);
    const std::string wav = wav_image(shape);
    std::string recorded = put_wav("A:\rec.wav", pattern(6000, 3));
    ASSERT_TRUE(StartAudioPlayback("A:\rec.wav"));
    ASSERT_TRUE(Unit().play_to_end()); // its RAM image is now whole

    ASSERT_TRUE(StartAudioPlaybackFromMemory(wav.data(), uint32_t(wav.size())));
    Unit memory;
    ASSERT_TRUE(memory.play_to_end());
    EXPECT_TRUE(memory.played == shape.data);

    fw().card.erase("A:\rec.wav");
    ASSERT_TRUE(StartAudioPlayback("A:\rec.wav")) << "replayed from its RAM image";
    Unit again;
    ASSERT_TRUE(again.play_to_end());
    EXPECT_TRUE(again.played == recorded);

    ASSERT_TRUE(StartAudioRecording("A:\voice.wav"));
    ASSERT_TRUE(StartAudioPlaybackFromMemory(wav.data(), uint32_t(wav.size())));
    EXPECT_TRUE(fw().has_file("A:\voice.wav"));
    EXPECT_EQ(get32(fw().file("A:\voice.wav"), 0), WAV_ID_RIFF) << "the recording was finished";
}

} // namespace
