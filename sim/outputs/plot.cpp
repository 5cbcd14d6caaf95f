#include "sim/outputs/plot.h"

#include <algorithm>
#include <cstdio>

namespace robosim {

namespace {

constexpr int kWidth = 1200, kLabels = 128, kRight = 12;
constexpr int kPlotWidth = kWidth - kLabels - kRight;

struct Ink {
    uint8_t r, g, b;
};
constexpr Ink kBackground{255, 255, 255}, kText{20, 20, 20}, kRule{210, 210, 210}, kZero{160, 160, 160};
constexpr Ink kMotor{30, 70, 170}, kLight{220, 150, 0}, kKeys{20, 140, 60}, kSent{30, 70, 170}, kAck{20, 140, 60};
constexpr Ink kRoutine{130, 50, 150}, kAudio{210, 90, 20}, kWarning{200, 20, 20};

class Canvas {
public:
    Canvas(int h, const PsfFont &font) : pic(kWidth, h), font_(font)
    {
        fill(0, 0, kWidth, h, kBackground);
    }
    void dot(int x, int y, Ink c)
    {
        if (x < 0 || y < 0 || x >= pic.width || y >= pic.height) return;
        uint8_t *p = pic.at(x, y);
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
    void fill(int x, int y, int w, int h, Ink c)
    {
        for (int j = y; j < y + h; j++) {
            for (int i = x; i < x + w; i++) dot(i, j, c);
        }
    }
    void vline(int x, int y0, int y1, Ink c) { fill(x, std::min(y0, y1), 1, std::abs(y1 - y0) + 1, c); }
    void hline(int x0, int x1, int y, Ink c) { fill(x0, y, x1 - x0 + 1, 1, c); }
    void text(int x, int y, const std::string &s, Ink c)
    {
        for (unsigned char ch : s) {
            for (int gy = 0; gy < font_.height(); gy++) {
                for (int gx = 0; gx < font_.width(); gx++) {
                    if (font_.pixel(ch, gx, gy)) dot(x + gx, y + gy, c);
                }
            }
            x += font_.width();
        }
    }
    Picture pic;

private:
    const PsfFont &font_;
};

// The smallest and largest value a signal takes in [t0, t1).
std::pair<int64_t, int64_t> range(const Signals::Signal &s, uint64_t t0, uint64_t t1)
{
    int64_t lo = s.at(t0), hi = lo;
    auto it = std::upper_bound(s.changes.begin(), s.changes.end(), t0,
                               [](uint64_t t, const Signals::Change &c) { return t < c.t_ns; });
    for (; it != s.changes.end() && it->t_ns < t1; ++it) lo = std::min(lo, it->value), hi = std::max(hi, it->value);
    return {lo, hi};
}

int64_t largest(const Signals::Signal &s)
{
    int64_t m = 0;
    for (const auto &c : s.changes) m = std::max(m, c.value < 0 ? -c.value : c.value);
    return m;
}

// 1, 2 or 5 times a power of ten, so that about eight ticks fit.
uint64_t tick_step(uint64_t end_ns)
{
    uint64_t step = 1;
    for (;;) {
        for (uint64_t m : {1, 2, 5}) {
            if (end_ns / (step * m) <= 8) return step * m;
        }
        step *= 10;
    }
}

std::string tick_label(uint64_t t_ns, uint64_t step)
{
    char b[32];
    if (step >= 1000000000ull) std::snprintf(b, sizeof b, "%llus", (unsigned long long)(t_ns / 1000000000ull));
    else if (step >= 1000000ull) std::snprintf(b, sizeof b, "%llums", (unsigned long long)(t_ns / 1000000ull));
    else if (step >= 1000ull) std::snprintf(b, sizeof b, "%lluus", (unsigned long long)(t_ns / 1000ull));
    else std::snprintf(b, sizeof b, "%lluns", (unsigned long long)t_ns);
    return b;
}

} // namespace

Picture plot_picture(const Signals &sig, const PsfFont &font)
{
    const uint64_t end = std::max<uint64_t>(sig.end_ns, 1);
    // Column x covers [t(x), t(x + 1)).
    auto t_at = [end](int x) { return uint64_t((unsigned __int128)end * uint64_t(x) / kPlotWidth); };
    auto x_at = [end](uint64_t t) { return kLabels + int((unsigned __int128)std::min(t, end) * (kPlotWidth - 1) / end); };

    std::vector<int> key_bits;
    for (int b = 0; b < 24; b++) {
        for (const auto &c : sig.keys.changes) {
            if (c.value >> b & 1) {
                key_bits.push_back(b);
                break;
            }
        }
    }
    const int line = font.height();
    const int key_rows = std::max<int>(1, int(key_bits.size()));
    const int h_motor = 64, h_light = 28, h_keys = 20 * key_rows + 8, h_frames = 44, h_routine = 52, h_audio = 52,
              h_warn = 28, h_axis = line + 10;
    const int height = 2 * h_motor + h_light + h_keys + h_frames + h_routine + h_audio + h_warn + h_axis;
    Canvas c(height, font);
    const uint64_t step = tick_step(end);
    for (uint64_t t = step; t <= end; t += step) {
        c.vline(x_at(t), 0, height - h_axis + 3, kRule);
        if (step > end - t) break;
    }
    int y = 0;
    auto lane = [&](int h, const std::string &label, const std::string &note) {
        c.hline(0, kWidth - 1, y + h - 1, kRule);
        c.text(6, y + (note.empty() ? (h - line) / 2 : h / 2 - line), label, kText);
        if (!note.empty()) c.text(6, y + h / 2, note, kZero);
        const int top = y;
        y += h;
        return top;
    };

    // Motors: signed, around a zero line, scaled to the largest speed of both.
    const int64_t motor_max = std::max<int64_t>(1, std::max(largest(sig.left), largest(sig.right)));
    for (const Signals::Signal *m : {&sig.left, &sig.right}) {
        const int top = lane(h_motor, m->label, "+-" + std::to_string(motor_max));
        const int mid = top + h_motor / 2 - 1, half = h_motor / 2 - 5;
        c.hline(kLabels, kLabels + kPlotWidth - 1, mid, kZero);
        for (int x = 0; x < kPlotWidth; x++) {
            auto [lo, hi] = range(*m, t_at(x), t_at(x + 1));
            const int y_hi = mid - int(hi * half / motor_max), y_lo = mid - int(lo * half / motor_max);
            c.vline(kLabels + x, y_hi, y_lo, kMotor);
        }
    }
    // The light: a band while on.
    {
        const int top = lane(h_light, sig.light.label, "");
        for (int x = 0; x < kPlotWidth; x++) {
            if (range(sig.light, t_at(x), t_at(x + 1)).second) c.vline(kLabels + x, top + 6, top + h_light - 7, kLight);
        }
    }
    // Keys: one row per key that was ever held.
    {
        const int top = lane(h_keys, key_bits.empty() ? sig.keys.label : "", "");
        for (int r = 0; r < int(key_bits.size()); r++) {
            char name[16];
            std::snprintf(name, sizeof name, "key 0x%02X", 1u << key_bits[size_t(r)]);
            const int ry = top + 4 + 20 * r;
            c.text(6, ry + 2, name, kText);
            for (int x = 0; x < kPlotWidth; x++) {
                auto [lo, hi] = range(sig.keys, t_at(x), t_at(x + 1));
                // A key that went down and up within the column shows too.
                if ((hi | lo) >> key_bits[size_t(r)] & 1) c.vline(kLabels + x, ry + 4, ry + 16, kKeys);
            }
        }
    }
    // Frames: a tick up for each send, a tick down for each acknowledgement.
    {
        const int top = lane(h_frames, "frames", "sent/acked");
        const int mid = top + h_frames / 2 - 1;
        c.hline(kLabels, kLabels + kPlotWidth - 1, mid, kZero);
        for (const auto &ch : sig.frames_sent.changes) c.vline(x_at(ch.t_ns), mid - 2, top + 3, kSent);
        for (const auto &ch : sig.frames_acked.changes) c.vline(x_at(ch.t_ns), mid + 2, top + h_frames - 4, kAck);
    }
    // The routine's instructions: a bar per camera frame.
    {
        const int64_t most = std::max<int64_t>(1, largest(sig.routine));
        const int top = lane(h_routine, "routine", std::to_string(largest(sig.routine)));
        const int base = top + h_routine - 4, span = h_routine - 10;
        for (const auto &ch : sig.routine_frames) c.vline(x_at(ch.t_ns), base, base - int(ch.value * span / most), kRoutine);
    }
    // The audio level: the peak of each half played.
    {
        const int top = lane(h_audio, sig.audio.label, "");
        const int base = top + h_audio - 4, span = h_audio - 10;
        for (int x = 0; x < kPlotWidth; x++) {
            const int64_t hi = range(sig.audio, t_at(x), t_at(x + 1)).second;
            if (hi) c.vline(kLabels + x, base, base - int(hi * span / 32767), kAudio);
        }
    }
    // Warnings: a mark at each.
    {
        const int top = lane(h_warn, sig.warnings.label, "");
        for (const auto &ch : sig.warnings.changes) {
            const int x = x_at(ch.t_ns);
            c.vline(x, top + 4, top + h_warn - 5, kWarning);
            c.hline(x - 3, x + 3, top + 4, kWarning);
        }
    }
    // The time axis, its ticks labelled.
    c.vline(kLabels, 0, y + 3, kZero);
    for (uint64_t t = 0; t <= end; t += step) {
        const int x = x_at(t);
        c.vline(x, y, y + 3, kZero);
        const std::string label = tick_label(t, step);
        c.text(std::min(x, kWidth - int(label.size()) * font.width()), y + 6, label, kText);
        if (step > end - t) break;
    }
    return c.pic;
}

} // namespace robosim
