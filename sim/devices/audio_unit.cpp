#include "sim/devices/audio_unit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sim/devices/registers.h"

namespace robosim {

namespace {

constexpr uint32_t kRunBit = APUCON_RUN;
constexpr uint32_t kDividerMask = APU_DIVIDER_MASK;
constexpr uint64_t kClocksPerSample = APU_CLOCKS_PER_SAMPLE;
constexpr uint64_t kNsPerSecond = 1000000000ull;

void put32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; i++) s.push_back(char((v >> (8 * i)) & 0xFF));
}
void put16(std::string &s, uint32_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}

// The 44-byte header of a 16-bit PCM file with the given samples.
std::string wav_header(uint32_t rate, uint32_t channels, uint64_t samples)
{
    uint32_t data = uint32_t(samples * 2);
    std::string h = "RIFF";
    put32(h, 36 + data);
    h += "WAVEfmt ";
    put32(h, 16);
    put16(h, 1);
    put16(h, channels);
    put32(h, rate);
    put32(h, rate * channels * 2);
    put16(h, channels * 2);
    put16(h, 16);
    h += "data";
    put32(h, data);
    return h;
}

} // namespace

AudioUnit::AudioUnit(Sim &sim) : Device(sim)
{
    sim.readout().sound = [this](uint64_t from, double seconds) { return sound(from, seconds); };
}

Sound AudioUnit::sound(uint64_t from, double seconds) const
{
    const uint64_t played = samples_played();
    Sound s;
    uint64_t at = std::min<uint64_t>(from, played);
    s.next = at;
    for (const Run &r : runs()) {
        if (at >= r.first + r.count && r.stop_ns) continue;
        at = std::max<uint64_t>(at, r.first);
        uint64_t end = std::min<uint64_t>(played, r.first + r.count);
        if (!r.stop_ns) end = played;
        uint64_t most = uint64_t(r.rate() * seconds) * std::max<uint32_t>(r.channels, 1);
        end = std::min(end, at + most);
        if (end > at) s.samples = recent(at, end); // at moves up past samples no longer kept
        s.next = std::max<uint64_t>(at, end);
        s.rate = r.rate();
        s.channels = r.channels;
        break;
    }
    return s;
}

void AudioUnit::add_options(Options &o)
{
    o.group("Audio output unit");
    o.text("audio-out", "FILE", "write what the audio unit plays to this WAV file (16-bit, at the unit's rate)",
           settings.output, Options::Output);
}

std::string AudioUnit::start()
{
    if (std::string err = check_output_file(settings.output, "--audio-out"); !err.empty()) return err;
    if (!settings.output.empty()) {
        // Samples stream to the file as they are played, after room for the header.
        out_.open(settings.output, std::ios::binary | std::ios::trunc);
        if (!out_) return "cannot write " + settings.output + ": " + std::strerror(errno);
        out_.write(std::string(44, '\0').data(), 44);
    }
    watch_playback();
    regs_ = &sim_.device<Registers>();
    regs_->on_write(Registers::kApuBase + kApucon, [this](uint32_t, uint32_t, uint32_t written) {
        if ((written & kRunBit) && !running_) {
            start_unit();
        } else if (!(written & kRunBit) && running_) {
            stop_unit();
        }
        return written;
    });
    regs_->on_write(Registers::kApuBase + kVolcon, [this](uint32_t, uint32_t, uint32_t written) {
        if (running_) render_to(sim_.clock().now());
        volume_ = written & APU_VOLUME_MASK;
        return written;
    });
    return "";
}

uint32_t AudioUnit::reg(uint32_t offset) const { return regs_->word(Registers::kApuBase + offset); }
void AudioUnit::set_reg(uint32_t offset, uint32_t value) { regs_->set_word(Registers::kApuBase + offset, value); }

// The clock the divider divides, as the clock configuration word gives it.
uint64_t AudioUnit::source_clock() const
{
    uint32_t w = regs_->word(Registers::kClockConfig);
    if (w & APU_SOURCE_192MHZ) return APU_FIXED_SOURCE;
    static const uint64_t no[4] = {1, 2, 2, 4};
    uint64_t fbdv = APU_CLOCK_FBDV(w), otdv = APU_CLOCK_OTDV(w), indv = APU_CLOCK_INDV(w);
    return 27000000ull * (fbdv + 2) / ((indv + 2) * no[otdv]);
}

void AudioUnit::start_unit()
{
    running_ = true;
    volume_ = reg(kVolcon) & APU_VOLUME_MASK;
    Run r;
    r.start_ns = sim_.clock().now();
    r.divider = (regs_->word(Registers::kApuClockDiv) & kDividerMask) + 1;
    r.source_hz = source_clock();
    r.channels = (reg(kParcon) & PARCON_MONO) ? 1 : 2;
    r.first = samples_;
    runs_.push_back(r);
    run_count_++;
    if (runs_.size() > kKeptRuns) runs_.pop_front();
    using events::AudioStart;
    sim_.trace()
        .event<AudioStart>()
        .set(AudioStart::rate, int64_t(std::llround(r.rate())))
        .set(AudioStart::channels, r.channels)
        .set(AudioStart::volume, volume_)
        .set(AudioStart::buffer, reg(kRambsad));
    begin_half(0, r.start_ns);
}

void AudioUnit::stop_unit()
{
    uint64_t now = sim_.clock().now();
    render_to(now);
    sim_.clock().cancel(event_);
    running_ = false;
    Run &r = runs_.back();
    r.stop_ns = now;
    r.count = samples_ - r.first;
    sim_.trace().event<events::AudioStop>().set(events::AudioStop::samples, r.count).set(events::AudioStop::halves, halves_);
}

// The second half starts where the first ended; an empty half still takes
// one sample's time, so the unit never spins in place.
void AudioUnit::begin_half(int half, uint64_t t_ns)
{
    const Run &r = runs_.back();
    if (reg(kApuint) & (1u << half)) {
        underruns_++;
        sim_.trace()
            .event<events::AudioUnderrun>()
            .set(events::AudioUnderrun::half, half)
            .set(events::AudioUnderrun::run, runs_.size());
    }
    half_ = half;
    from_ = half == 0 ? reg(kRambsad) : to_;
    to_ = half == 0 ? reg(kThad1) : reg(kThad2);
    uint32_t frame_bytes = 2 * r.channels;
    if (to_ < from_) {
        sim_.warn_once("audio-half-backwards", "audio unit", "a half ends before it starts; it is played as empty");
    }
    frames_ = to_ > from_ ? (to_ - from_) / frame_bytes : 0;
    rendered_ = 0;
    half_peak_ = 0;
    uint64_t clocks = std::max<uint64_t>(frames_, 1) * r.divider * kClocksPerSample;
    begin_ns_ = t_ns;
    end_ns_ = t_ns + uint64_t((unsigned __int128)clocks * kNsPerSecond / r.source_hz);
    event_ = sim_.clock().schedule(end_ns_, *this, 0);
}

void AudioUnit::end_half()
{
    render_to(UINT64_MAX);
    sim_.trace().event<events::AudioLevel>().set(events::AudioLevel::half, half_).set(events::AudioLevel::peak, half_peak_);
    set_reg(kApuint, reg(kApuint) | (1u << half_));
    halves_++;
    begin_half(half_ ^ 1, end_ns_);
}

uint64_t AudioUnit::frames_by(uint64_t t_ns) const
{
    if (t_ns >= end_ns_) return frames_;
    if (t_ns <= begin_ns_) return 0;
    const Run &r = runs_.back();
    unsigned __int128 n = (unsigned __int128)(t_ns - begin_ns_) * r.source_hz / (kNsPerSecond * r.divider * kClocksPerSample);
    return std::min<uint64_t>(frames_, uint64_t(n));
}

void AudioUnit::render_to(uint64_t t_ns)
{
    uint64_t n = frames_by(t_ns);
    if (n <= rendered_) return;
    uint32_t channels = runs_.back().channels;
    uint64_t first = from_ + rendered_ * 2 * channels;
    uint64_t bytes = (n - rendered_) * 2 * channels;
    rendered_ = n;
    const uint8_t *p = sim_.memory().find(uint32_t(first), bytes);
    if (!p) {
        sim_.warn_once("audio-buffer-outside", "audio unit", "the play buffer lies outside guest RAM; silence is played");
    }
    for (uint64_t i = 0; i < bytes; i += 2) {
        int32_t s = p ? int16_t(uint16_t(p[i] | (p[i + 1] << 8))) : 0;
        play(int16_t(s * int32_t(volume_) / 31));
    }
}

// A WAV file holds at most 4 GiB of samples; past that they are counted only.
constexpr uint64_t kMaxOutSamples = (0xFFFFFFFFull - 36) / 2;

void AudioUnit::play(int16_t sample)
{
    samples_++;
    half_peak_ = std::max(half_peak_, std::abs(int(sample)));
    recent_.push_back(sample);
    if (recent_.size() > kRecentSamples) recent_.pop_front();
    if (!out_.is_open()) return;
    if (out_samples_ == kMaxOutSamples) {
        sim_.warn_once("audio-out-full", "audio unit", settings.output + " is full at 4 GiB; later samples are left out");
        return;
    }
    char b[2] = {char(uint16_t(sample) & 0xFF), char(uint16_t(sample) >> 8)};
    out_.write(b, 2);
    out_samples_++;
}

std::vector<int16_t> AudioUnit::recent(uint64_t &from, uint64_t end) const
{
    uint64_t oldest = samples_ - recent_.size();
    from = std::max(from, oldest);
    end = std::min(end, samples_);
    if (end <= from) return {};
    return std::vector<int16_t>(recent_.begin() + long(from - oldest), recent_.begin() + long(end - oldest));
}

// A playback the runtime refuses fails silently unless the application
// looks at the result: reported at the call, with the file's name.
void AudioUnit::watch_playback()
{
    for (const char *name : {"StartAudioPlayback", "StartAudioPlaybackFromMemory", "MBX_WAV_Play"}) {
        const bool outer = std::string_view(name) != "MBX_WAV_Play";
        const bool memory = std::string_view(name) == "StartAudioPlaybackFromMemory";
        sim_.on_routine(name, [this, outer, memory] {
            if (!outer && in_start_) return; // reported once, at the application's call
            if (outer) in_start_ = true;
            std::string file = "\"?\"";
            if (memory) {
                file = "the WAV of " + grouped(sim_.machine().reg(UC_ARM_REG_R1)) + " bytes at " +
                       hex32(sim_.machine().reg(UC_ARM_REG_R0));
            } else {
                try {
                    bool terminated;
                    file = "\"" + sim_.memory().string(sim_.machine().reg(UC_ARM_REG_R0), 511, terminated, "the file name") +
                           "\"";
                } catch (const GuestFault &) {
                }
            }
            const Sim::Site site = sim_.call_site(sim_.lr());
            sim_.on_return([this, outer, file, site](uint32_t r0) {
                if (outer) in_start_ = false;
                if ((r0 & 0xFF) == 0) sim_.misuse("playback refused", "the runtime refused to play " + file, site);
            });
        });
    }
}

void AudioUnit::finish()
{
    if (running_) stop_unit();
    if (!out_.is_open()) return;
    uint32_t rate = runs_.empty() ? 8000 : uint32_t(std::llround(runs_[0].rate()));
    uint32_t channels = runs_.empty() ? 1 : runs_[0].channels;
    for (const Run &r : runs_) {
        if (r.channels != channels || uint32_t(std::llround(r.rate())) != rate) {
            sim_.warn_once("audio-out-format", "audio unit",
                           "the unit ran at more than one rate or channel count; " + settings.output +
                               " is written with the first");
            break;
        }
    }
    out_.seekp(0);
    out_.write(wav_header(rate, channels, out_samples_).data(), 44);
    errno = 0;
    out_.close();
    if (out_.fail()) {
        sim_.output_failed("the audio output " + settings.output + " could not be written in full" +
                           (errno ? std::string(": ") + std::strerror(errno) : std::string()));
    }
}

void AudioUnit::summarize(Summary &out) const
{
    if (runs_.empty()) return;
    std::string text = grouped(run_count_) + (run_count_ == 1 ? " run, " : " runs, ") + grouped(halves_) +
                       " halves, " + grouped(samples_) + " samples played";
    if (underruns_) text += ", " + grouped(underruns_) + " underruns";
    out.add("audio unit", text);
}

void AudioUnit::save(StateWriter &w) const
{
    w.flag(in_start_);
    w.flag(running_);
    w.u32(volume_);
    w.i64(half_);
    w.u32(from_);
    w.u32(to_);
    for (uint64_t v : {begin_ns_, end_ns_, frames_, rendered_}) w.u64(v);
    w.i64(half_peak_);
    w.u64(event_);
    w.u64(out_samples_);
    w.u64(recent_.size());
    for (int16_t s : recent_) w.raw(&s, 2);
    w.u64(samples_);
    w.u64(runs_.size());
    for (const Run &r : runs_) {
        for (uint64_t v : {r.start_ns, r.stop_ns, uint64_t(r.divider), r.source_hz, uint64_t(r.channels), r.first, r.count}) {
            w.u64(v);
        }
    }
    w.u64(run_count_);
    w.u64(underruns_);
    w.u64(halves_);
}

void AudioUnit::load(StateReader &r)
{
    in_start_ = r.flag();
    running_ = r.flag();
    volume_ = r.u32();
    half_ = int(r.i64());
    from_ = r.u32();
    to_ = r.u32();
    for (uint64_t *v : {&begin_ns_, &end_ns_, &frames_, &rendered_}) *v = r.u64();
    half_peak_ = int(r.i64());
    event_ = r.u64();
    uint64_t out_samples = r.u64();
    recent_.clear();
    for (uint64_t n = r.count(2); n > 0; n--) {
        int16_t s;
        r.raw(&s, 2);
        recent_.push_back(s);
    }
    samples_ = r.u64();
    runs_.clear();
    for (uint64_t n = r.count(56); n > 0; n--) {
        Run run;
        run.start_ns = r.u64();
        run.stop_ns = r.u64();
        run.divider = uint32_t(r.u64());
        run.source_hz = r.u64();
        run.channels = uint32_t(r.u64());
        run.first = r.u64();
        run.count = r.u64();
        runs_.push_back(run);
    }
    run_count_ = r.u64();
    underruns_ = r.u64();
    halves_ = r.u64();
    if (!out_.is_open()) return;
    if (r.rewinding()) {
        // The file drops what was played after that moment.
        out_samples_ = out_samples;
        out_.flush();
        std::error_code ec;
        std::filesystem::resize_file(settings.output, 44 + 2 * out_samples_, ec);
        out_.seekp(std::streamoff(44 + 2 * out_samples_));
    } else {
        out_samples_ = 0; // a resumed run's file holds what it plays itself
    }
}

std::function<void()> AudioUnit::timed(uint32_t, uint64_t)
{
    return [this] { end_half(); };
}

} // namespace robosim
