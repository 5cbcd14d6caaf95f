// The formatter benchmark's workload: typical log lines of the runtime (the
// command transport's, playback's and recording's), numbers of each width
// and strings. Each line is a format and its argument words; a word is
// either a number or one of the strings, placed in guest memory by the
// benchmark. Every line is one C's printf formats the same way, so the
// host's snprintf gives the expected text for both formatters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Arg {
    bool is_string;
    uint32_t word;
    std::string text;
};

inline Arg num(int64_t v) { return {false, static_cast<uint32_t>(v), {}}; }
inline Arg str(const char *s) { return {true, 0, s}; }

struct Line {
    const char *kind;
    const char *fmt;
    std::vector<Arg> args;
};

inline const std::vector<Line> &lines()
{
    static const std::vector<Line> all = {
        {"transport", "    Write Attempt %d", {num(0)}},
        {"transport", "      Waiting for Index %d", {num(17)}},
        {"transport", "      Call %d: Wrong Index %d", {num(42), num(16)}},
        {"transport", "      Call %d: Right Index %d", {num(1), num(1)}},
        {"transport", "    Send took %d ", {num(2)}},
        {"graphics", "  Frame send error - not successful in 10 attempts", {}},
        {"playback", "  File Opened %s", {str("A:\\Sound\\hello.wav")}},
        {"recording", "  WAVE RECORD: FS_OPEN SUCCEEDED", {}},
        {"recording", "  WAVE RECORD: Deleting %s", {str("A:\\Test\\rec.wav")}},
        {"recording", "  WAVE RECORD: File Not Opened %d", {num(-1)}},
        {"recording", "  WAVE RECORD: ADC full... Writing (@%d)", {num(51234)}},
        {"numbers", "%d %d %d %d %d", {num(7), num(-42), num(1234), num(99999999), num(INT32_MIN)}},
        {"numbers", "%u %x %X %o", {num(4294967295u), num(0xbeef), num(0xC0FFEE), num(8)}},
        {"numbers", "%5d|%-5d|%05d|%+d|%08x|%#x", {num(42), num(42), num(-42), num(7), num(0x1234), num(255)}},
        {"strings", "%s=%s", {str("key"), str("value")}},
        {"strings", "%-12s|%12s|%.3s", {str("left"), str("right"), str("truncated")}},
        {"mixed", "int %d hex %08x str %s char %c neg %ld", {num(42), num(0xbeef), str("str"), num('x'), num(-99999)}},
    };
    return all;
}

} // namespace bench
