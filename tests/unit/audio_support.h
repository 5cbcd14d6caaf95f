// Shared by the audio tests: WAV images built byte by byte (independently of
// the runtime's writer), the audio unit as the hardware behaves, the capture
// ring, and the log's lines.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace audio_test {

inline void put32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; i++) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void put16(std::string &s, uint32_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline uint32_t get32(const std::string &s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(s.at(at + i));
    return v;
}
inline uint16_t get16(const std::string &s, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(s.at(at)) | (static_cast<uint8_t>(s.at(at + 1)) << 8));
}

struct WavShape {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    uint32_t fmt_size = 16;
    bool fact = false;
    std::string chunk_before_data; // a whole chunk, id and size included
    std::string format_word = "WAVE";
    std::string data;
    int64_t riff_size = -1; // -1: what the bytes give
    int64_t data_size = -1;
};

inline std::string wav_image(const WavShape &w)
{
    std::string body = w.format_word;
    body += "fmt ";
    put32(body, w.fmt_size);
    put16(body, w.tag);
    put16(body, w.channels);
    put32(body, w.rate);
    put32(body, w.rate * w.channels * w.bits / 8);
    put16(body, w.channels * w.bits / 8);
    put16(body, w.bits);
    body.append(w.fmt_size > 16 ? w.fmt_size - 16 : 0, '\0');
    if (w.fact) {
        body += "fact";
        put32(body, 4);
        put32(body, static_cast<uint32_t>(w.data.size() / 2));
    }
    body += w.chunk_before_data;
    body += "data";
    put32(body, w.data_size >= 0 ? static_cast<uint32_t>(w.data_size) : static_cast<uint32_t>(w.data.size()));
    body += w.data;
    std::string img = "RIFF";
    put32(img, w.riff_size >= 0 ? static_cast<uint32_t>(w.riff_size) : static_cast<uint32_t>(body.size()));
    return img + body;
}

// Sample bytes that differ from block to block, so a misplaced half shows.
inline std::string pattern(size_t n, uint32_t seed = 1)
{
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

inline uint32_t &reg(size_t offset) { return fake_mmio::word(MBX_APU_BASE + static_cast<uint32_t>(offset)); }
inline uint32_t &APUCON() { return reg(offsetof(sApu, APUCON)); }
inline uint32_t &PARCON() { return reg(offsetof(sApu, PARCON)); }
inline uint32_t &VOLCON() { return reg(offsetof(sApu, VOLCON)); }
inline uint32_t &APUINT() { return reg(offsetof(sApu, APUINT)); }
inline uint32_t &RAMBSAD() { return reg(offsetof(sApu, RAMBSAD)); }
inline uint32_t &THAD1() { return reg(offsetof(sApu, THAD1)); }
inline uint32_t &THAD2() { return reg(offsetof(sApu, THAD2)); }

// The unit as the hardware behaves: it runs from the buffer start to THAD1
// (first half), on to THAD2 (second half), and wraps; the second half
// starts where the first ended when the unit crossed it.
struct Unit {
    std::string played;
    uint32_t half1_from = 0;
    int halves = 0;
    int next = 0;

    bool running() const { return (APUCON() & APUCON_RUN) != 0; }

    void play_half()
    {
        uint32_t from = next == 0 ? 0 : half1_from;
        uint32_t to = (next == 0 ? THAD1() : THAD2()) - RAMBSAD();
        EXPECT_LE(from, to);
        EXPECT_LE(to, static_cast<uint32_t>(AUDIO_BUFFER_SIZE));
        if (from <= to && to <= AUDIO_BUFFER_SIZE) {
            played.append(reinterpret_cast<const char *>(Audio_Buffer) + from, to - from);
        }
        if (next == 0) half1_from = to;
        APUINT() |= 1u << next;
        next ^= 1;
        halves++;
    }

    // Plays half after half, polling after every per_poll halves (a late
    // poll lets the unit run on), until the poll reports the end; returns
    // false if it never does.
    bool play_to_end(int per_poll = 1, int max_halves = 4000)
    {
        while (halves < max_halves) {
            for (int i = 0; i < per_poll && running(); i++) play_half();
            if (!IsAudioPlaying()) return true;
        }
        return false;
    }
};

inline void set_write_offset(uint32_t offset) { fake_mmio::word(MBX_CAPTURE_POSITION) = MBX_CAPTURE_RING + offset; }

// The firmware's side of the capture ring: writes the next bytes of a sound
// at the write position, wrapping, and moves the position word on.
struct Mic {
    std::string sound;
    size_t written = 0;
    explicit Mic(std::string s) : sound(std::move(s)) { set_write_offset(0); }
    void advance(size_t n)
    {
        for (size_t i = 0; i < n && written < sound.size(); i++, written++) {
            fake_mmio::ring()[written % MBX_CAPTURE_RING_SIZE] = static_cast<uint8_t>(sound[written]);
        }
        set_write_offset(static_cast<uint32_t>(written % MBX_CAPTURE_RING_SIZE));
    }
};

inline const std::string kLog = "A:\\Test\\Mobex.log";

inline std::vector<std::string> log_lines()
{
    std::vector<std::string> lines;
    std::string all = fake::fw().file(kLog);
    size_t at = 0;
    for (size_t e; (e = all.find("\r\n", at)) != std::string::npos; at = e + 2) {
        lines.push_back(all.substr(at, e - at));
    }
    return lines;
}

// Files open on the fake card besides the log.
inline size_t open_files()
{
    size_t n = 0;
    for (const auto &[handle, file] : fake::fw().open) n += handle != Log_Handle;
    return n;
}

// Firmware calls that touch a file other than the log.
inline size_t card_calls_besides_log()
{
    size_t n = 0;
    for (const fake::Call &c : fake::fw().calls) {
        bool file_call = c.name.rfind("ZOPI_FS_File", 0) == 0 && c.name != "ZOPI_FS_FileWrite" &&
                         c.name != "ZOPI_FS_FileFlush";
        bool data_write = c.name == "ZOPI_FS_FileWrite" &&
                          static_cast<int32_t>(static_cast<uint32_t>(c.w[0])) != Log_Handle;
        if (file_call || data_write) n++;
    }
    return n;
}

} // namespace audio_test
