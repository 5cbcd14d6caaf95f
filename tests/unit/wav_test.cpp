// The WAV stream: the header walk, both back ends and the header a recording
// is finished with.
#include "audio_support.h"

namespace {

using namespace audio_test;
using WavStream = RuntimeTest;

// A stream over a RAM image, the way a replay reads it.
struct RamStream {
    std::string bytes;
    TAG_HANDLE s{};
    explicit RamStream(std::string img) : bytes(std::move(img))
    {
        s.pRamBuffer = reinterpret_cast<uint8 *>(bytes.data());
        s.RamMax = s.BufferCount = static_cast<uint32>(bytes.size());
        s.FileHandle = -1;
        pfnSeek = Buffer_Seek;
        pfnRead = Buffer_Read;
    }
};

TEST_F(WavStream, HeaderWalkAcceptsAndRefuses)
{
    std::string data = pattern(100);
    WavShape plain;
    plain.data = data;
    WavShape fact = plain;
    fact.fact = true;
    WavShape fmt18 = plain;
    fmt18.fmt_size = 18;
    WavShape list = plain;
    list.chunk_before_data = std::string("LIST") + std::string("\4\0\0\0abcd", 8);
    WavShape not_wave = plain;
    not_wave.format_word = "AVI ";
    WavShape float_tag = plain;
    float_tag.tag = 3;
    WavShape odd = plain; // any rate is taken as it stands
    odd.channels = 2;
    odd.rate = 3;
    // The unit plays 16-bit samples, one or two channels, and nothing else.
    auto format = [&](uint16_t channels, uint16_t bits) {
        WavShape w = plain;
        w.channels = channels;
        w.bits = bits;
        return wav_image(w);
    };
    std::string no_riff = wav_image(plain);
    no_riff[0] = 'r';
    std::string cut = wav_image(plain).substr(0, 40); // ends inside the data header

    struct Case {
        const char *what;
        std::string img;
        bool ok;
        uint32 header;
    } cases[] = {
        {"plain", wav_image(plain), true, 44},
        {"fact", wav_image(fact), true, 56},
        {"fmt size 18", wav_image(fmt18), false, 0},
        {"LIST before data", wav_image(list), false, 0},
        {"format word not WAVE", wav_image(not_wave), true, 44},
        {"tag 3", wav_image(float_tag), false, 0},
        {"odd rate", wav_image(odd), true, 44},
        {"8-bit", format(1, 8), false, 0},
        {"24-bit", format(2, 24), false, 0},
        {"no channel", format(0, 16), false, 0},
        {"3 channels", format(3, 16), false, 0},
        {"no RIFF", no_riff, false, 0},
        {"cut short", cut, false, 0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        RamStream r(c.img);
        r.s.DataPos = 77;
        ASSERT_EQ(Wav_Read_Header(&r.s), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(r.s.FileHeaderLen, c.header);
        EXPECT_EQ(r.s.FilePos, c.header);
        EXPECT_EQ(r.s.DataLen, 100u);
        EXPECT_EQ(r.s.DataPos, 0u);
        EXPECT_EQ(r.s.BufferOffset, c.header); // standing at the first data byte
        EXPECT_EQ(r.s.FileLen, c.img.size() - 8);
        EXPECT_EQ(r.s.FileSize, c.img.size());
        uint8 first[4];
        uint32 n = 0;
        Wav_Read_ReadData(&r.s, first, 4, &n);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(first), n), data.substr(0, 4));
    }
    RamStream r(wav_image(odd));
    ASSERT_TRUE(Wav_Read_Header(&r.s));
    EXPECT_EQ(r.s.sFmt.wChannels, 2);
    EXPECT_EQ(r.s.sFmt.wBitsPerSample, 16);
    EXPECT_EQ(r.s.sFmt.dwSamplesPerSec, 3u);
    EXPECT_EQ(r.s.sFmt.dwAvgBytesPerSec, 12u);
    EXPECT_EQ(r.s.sFmt.wBlockAlign, 4);
}

// The walk bounds the RAM image by the RIFF size; reads stop at its end.
TEST_F(WavStream, RamImageBoundsAndDataCount)
{
    WavShape w;
    w.data = pattern(50);
    w.riff_size = 44 + 10 - 8; // says only 10 data bytes are in the image
    RamStream r(wav_image(w));
    ASSERT_TRUE(Wav_Read_Header(&r.s));
    EXPECT_EQ(r.s.BufferCount, 54u);
    uint8 buf[64];
    uint32 n = 0;
    Wav_Read_ReadData(&r.s, buf, 64, &n);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(r.s.DataPos, 10u);

    Buffer_Seek(&r.s, 1000);
    EXPECT_EQ(r.s.BufferOffset, 54u);
    Buffer_Read(&r.s, buf, 4, &n);
    EXPECT_EQ(n, 0u);

    // DataPos never passes DataLen, whatever a read delivers.
    r.s.DataLen = 3;
    r.s.DataPos = 0;
    Buffer_Seek(&r.s, 0);
    Wav_Read_ReadData(&r.s, buf, 8, &n);
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(r.s.DataPos, 3u);
}

TEST_F(WavStream, RamWritesAreCutAtCapacity)
{
    uint8 ram[16];
    std::memset(ram, 0xEE, sizeof ram);
    TAG_HANDLE s{};
    s.pRamBuffer = ram;
    s.RamMax = 10;
    const uint8 src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint32 n = 99;
    Buffer_Write(&s, src, 0, &n);
    EXPECT_EQ(n, 0u);
    Buffer_Write(&s, src, 8, &n);
    EXPECT_EQ(n, 8u);
    Buffer_Write(&s, src, 8, &n);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(s.BufferOffset, 10u);
    EXPECT_EQ(s.BufferCount, 10u);
    EXPECT_EQ(ram[9], 2);
    EXPECT_EQ(ram[10], 0xEE);
    Buffer_Write(&s, src, 8, &n);
    EXPECT_EQ(n, 0u);

    // No buffer attached: nothing moves either way.
    TAG_HANDLE none{};
    none.RamMax = 100;
    none.BufferCount = 100;
    Buffer_Write(&none, src, 8, &n);
    EXPECT_EQ(n, 0u);
    Buffer_Read(&none, ram, 8, &n);
    EXPECT_EQ(n, 0u);
}

// Card back end: the caller sees what the card moved even once the RAM
// image is full; the image takes what fits, at the file's positions.
TEST_F(WavStream, CardTransfersReportTheCardsCountAndMirrorWhatFits)
{
    fw().card["A:\\f.wav"].bytes = pattern(40);
    TAG_HANDLE s{};
    uint8 ram[16] = {};
    s.pRamBuffer = ram;
    s.RamMax = 16;
    s.FileHandle = static_cast<File>(ZOPI_FS_FileOpen(MBX_Char_To_WChar("A:\\f.wav")));
    uint8 buf[32];
    uint32 n = 0;
    WAV_Seek(&s, 10);
    WAV_Read(&s, buf, 20, &n);
    EXPECT_EQ(n, 20u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ram) + 10, 6), pattern(40).substr(10, 6));
    WAV_Read(&s, buf, 20, &n);
    EXPECT_EQ(n, 10u); // the file's end, not the image's
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 10), pattern(40).substr(30, 10));

    WAV_Seek(&s, 100);
    EXPECT_EQ(s.BufferOffset, 16u);
    EXPECT_EQ(fw().named("ZOPI_FS_FileSeek").back().w[1], 100u);

    WAV_Seek(&s, 40);
    WAV_Write(&s, reinterpret_cast<const uint8 *>("abcd"), 4, &n);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(fw().file("A:\\f.wav").substr(40), "abcd");

    WAV_Close(&s);
    WAV_Close(&s);
    EXPECT_EQ(fw().count("ZOPI_FS_FileClose"), 1u);
    EXPECT_EQ(s.FileHandle, -1);
}

// The header a recording is finished with, byte by byte.
TEST_F(WavStream, FinishWritesTheFortyFourByteHeader)
{
    struct Case {
        uint32 data_len;
        uint32 riff;
    } cases[] = {{0, 36}, {1024, 1060}};
    for (const Case &c : cases) {
        fake::reset();
        ResetRuntimeState();
        fw().card["A:\\r.wav"].bytes.assign(44, 'x');
        Wave.FileHandle = static_cast<File>(ZOPI_FS_FileOpen(MBX_Char_To_WChar("A:\\r.wav")));
        pfnSeek = WAV_Seek;
        pfnWrite = WAV_Write;
        pfnClose = WAV_Close;
        Wave.sFmt = {1, 1, 8000, 16000, 2, 16};
        Wave.DataLen = c.data_len;
        Wave.FileHeaderLen = 44;
        EXPECT_TRUE(Wav_Write_Finish(&Wave));

        std::string h = fw().file("A:\\r.wav");
        ASSERT_EQ(h.size(), 44u);
        EXPECT_EQ(h.substr(0, 4), "RIFF");
        EXPECT_EQ(get32(h, 4), c.riff);
        EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(get32(h, 16), 16u);
        EXPECT_EQ(get16(h, 20), 1);
        EXPECT_EQ(get16(h, 22), 1);
        EXPECT_EQ(get32(h, 24), 8000u);
        EXPECT_EQ(get32(h, 28), 16000u);
        EXPECT_EQ(get16(h, 32), 2);
        EXPECT_EQ(get16(h, 34), 16);
        EXPECT_EQ(h.substr(36, 4), "data");
        EXPECT_EQ(get32(h, 40), c.data_len);
        EXPECT_EQ(fw().count("ZOPI_FS_FileClose"), 1u);
    }
}

// A short header write ends the finish: closed, false, nothing after it.
TEST_F(WavStream, FinishStopsAtAShortHeaderWrite)
{
    fw().card["A:\\r.wav"].bytes.assign(44, 'x');
    Wave.FileHandle = static_cast<File>(ZOPI_FS_FileOpen(MBX_Char_To_WChar("A:\\r.wav")));
    pfnSeek = WAV_Seek;
    pfnWrite = WAV_Write;
    pfnClose = WAV_Close;
    Wave.FileHeaderLen = 44;
    fw().on("ZOPI_FS_FileWrite", [](const fake::Call &c) {
        auto *count = reinterpret_cast<uint32_t *>(c.w[3]);
        *count = static_cast<uint32_t>(c.w[2]) == 24 ? 20 : static_cast<uint32_t>(c.w[2]);
        return 0;
    });
    EXPECT_FALSE(Wav_Write_Finish(&Wave));
    EXPECT_EQ(fw().count("ZOPI_FS_FileWrite"), 2u);
    EXPECT_EQ(fw().count("ZOPI_FS_FileClose"), 1u);
}

// Before anything has started, the poll and the recording step reach the
// stream's operations without effect.
TEST_F(WavStream, OperationsBeforeTheFirstStartDoNothing)
{
    set_write_offset(4000); // blocks 0 to 2 look complete
    EXPECT_FALSE(WriteAudioData());
    EXPECT_FALSE(IsAudioPlaying());
    StopAudioRecording();
    EXPECT_FALSE(IsAudioPlaying());
    EXPECT_TRUE(fw().calls.empty());
    EXPECT_EQ(Wave_Buffer[0], 0);
}

} // namespace
