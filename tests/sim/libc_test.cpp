// The robot's C library, called routine by routine in the simulator:
// snprintf against the host's own on the conversions both share, the cut
// and the returned length at every size, and the string and number routines
// on the cases where C libraries are easy to get wrong.
#include <climits>
#include <cstdio>
#include <cstring>

#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

// The scratch memory of libc_app, handed out from the front.
struct Libc {
    TempDir card;
    std::unique_ptr<Sim> sim = simtest::make_sim("libc_app", card.path);
    uint32_t area = *sim->symbol("Libc_Area");
    uint32_t next = area;

    uint32_t bytes(const void *data, size_t n)
    {
        const uint32_t at = next;
        sim->memory().write(at, data, n);
        next += uint32_t((n + 3) & ~size_t(3));
        return at;
    }
    uint32_t str(const std::string &s) { return bytes(s.c_str(), s.size() + 1); }
    uint32_t filled(size_t n, char c) { return bytes(std::string(n, c).data(), n); }
    std::string read(uint32_t at, size_t n)
    {
        std::string s(n, '\0');
        sim->memory().read(at, s.data(), n);
        return s;
    }
    uint32_t call(const char *routine, const std::vector<uint32_t> &args)
    {
        CallResult r = sim->call(routine, args);
        EXPECT_TRUE(r.returned()) << routine << ": " << r.message;
        return r.r0;
    }
};

struct Format {
    std::string fmt;
    std::vector<uint32_t> ints; // the arguments, each one word
    const char *text;           // what the formatter makes of them; nullptr: as the host's snprintf
};

std::string host_format(const Format &f)
{
    char out[512];
    const auto a = [&](size_t i) { return i < f.ints.size() ? int(f.ints[i]) : 0; };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(out, sizeof out, f.fmt.c_str(), a(0), a(1), a(2), a(3), a(4), a(5));
#pragma GCC diagnostic pop
    return out;
}

} // namespace

// Each text is cut at every size from 0 past its length: the stored part is
// the text's start and a zero, nothing after size is touched, and the result
// is always the whole text's length.
TEST(Libc, SnprintfCutsAtEverySizeAndTellsTheWholeLength)
{
    const Format cases[] = {
        {"plain text", {}, nullptr},
        {"%d|%i|%u", {uint32_t(-42), 7, 4000000000u}, nullptr},
        {"%5d|%-5d|%05d|%+d|% d", {42, 42, uint32_t(-42), 3, 3}, nullptr},
        {"%x %X %#x %#o %o", {0xbeef, 0xbeef, 255, 8, 0}, nullptr},
        {"%.5d|%3c|%-3c|", {uint32_t(-12), 'a', 'b'}, nullptr},
        {"%08.3x", {0x1f}, "0000001f"},      // the zero flag pads even with a precision
        {"%*d|%-*d|%%", {6, 99, 6, 99}, nullptr},
        {"%*d", {uint32_t(-4), 7}, nullptr}, // a negative width left-adjusts
        {"%p", {0x1234}, "00001234"},        // eight digits, no 0x
        {"%+x", {255}, "+ff"},               // the sign flags apply to every integer
        {"100%", {}, "100%"},                // a format ending inside a conversion
        {"%q%ld", {5}, "%q5"},               // an unknown conversion prints as it stands
    };
    for (const Format &f : cases) {
        SCOPED_TRACE(f.fmt);
        const std::string want = f.text ? f.text : host_format(f);
        Libc c;
        const uint32_t fmt = c.str(f.fmt);
        for (size_t size = 0; size <= want.size() + 2; size++) {
            const uint32_t buf = c.filled(want.size() + 8, 'Z');
            std::vector<uint32_t> args = {buf, uint32_t(size), fmt};
            args.insert(args.end(), f.ints.begin(), f.ints.end());
            EXPECT_EQ(c.call("snprintf", args), want.size()) << "size " << size;
            const size_t kept = size == 0 ? 0 : std::min(size - 1, want.size());
            std::string expect = want.substr(0, kept) + (size ? std::string(1, '\0') : "");
            expect += std::string(want.size() + 8 - expect.size(), 'Z');
            EXPECT_EQ(c.read(buf, want.size() + 8), expect) << "size " << size;
        }
    }
}

// Strings: the precision cuts, the field pads, a null pointer prints (null);
// a text longer than INT_MAX answers -1 and still fills the buffer.
TEST(Libc, SnprintfStringsAndHugeFields)
{
    Libc c;
    const uint32_t buf = c.filled(64, 'Z');
    const uint32_t word = c.str("robot");
    EXPECT_EQ(c.call("snprintf", {buf, 64, c.str("[%8s|%-7s|%.2s|%s]"), word, word, word, 0}), 28u);
    EXPECT_EQ(c.read(buf, 36), std::string("[   robot|robot  |ro|(null)]") + '\0' + "ZZZZZZZ");
    const uint32_t small = c.filled(8, 'Z');
    EXPECT_EQ(c.call("snprintf", {small, 4, c.str("%s"), word}), 5u);
    EXPECT_EQ(c.read(small, 5), std::string("rob\0Z", 5));

    EXPECT_EQ(int32_t(c.call("snprintf", {buf, 8, c.str("%*d%*d"), INT_MAX, 1, INT_MAX, 1})), -1);
    EXPECT_EQ(c.read(buf, 8), std::string(7, ' ') + '\0');
    EXPECT_EQ(c.call("snprintf", {buf, 8, c.str("%*d"), INT_MAX, 1}), uint32_t(INT_MAX));
}

// The runtime's engine under snprintf, whose copy loops on the robot are
// written by hand: text (blanks and '%' among it) and strings across the
// loops' blocks of eight and their ends, numbers written in place or, near
// the end of the buffer, cut; the conversions the loops hand back to the
// engine's C code in between. kprintf gives the whole text; MBX_Format cuts
// it at every size and touches nothing after its size.
TEST(Libc, FormatEngineCopiesAndCutsAtEverySize)
{
    struct Arg {
        uint32_t word;
        const char *text = nullptr; // a string argument instead of the word
    };
    struct Case {
        const char *fmt;
        std::vector<Arg> args;
        const char *text;
    };
    const auto s = [](const char *t) { return Arg{0, t}; };
    const Case cases[] = {
        {"  Frame send error - not successful in %d attempts", {{10}},
         "  Frame send error - not successful in 10 attempts"},
        {"<%s|%s|%s|%s|%s>", {s(""), s("1234567"), s("12345678"), s("123456789"), s("0123456789abcdefg")},
         "<|1234567|12345678|123456789|0123456789abcdefg>"},
        {"%d %u %x %X %o %d|", {{uint32_t(INT_MIN)}, {4294967295u}, {0xdeadbeef}, {0xC0FFEE}, {01234567}, {0}},
         "-2147483648 4294967295 deadbeef C0FFEE 1234567 0|"},
        {"100%% !\"#$ %c%-3s|%5.2s|%ld %hx", {{'q'}, s("ab"), s("xyz"), {uint32_t(-7)}, {0xabc}},
         "100% !\"#$ qab |   xy|-7 abc"},
        {"[%s] %X%i", {{0}, {0xABCDEF}, {uint32_t(-5)}}, "[(null)] ABCDEF-5"}, // null: no word read at 0
        {"ends in %", {}, "ends in %"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.fmt);
        const std::string want = k.text;
        Libc c;
        std::vector<uint32_t> words;
        for (const Arg &a : k.args) words.push_back(a.text ? c.str(a.text) : a.word);
        const uint32_t ap = c.bytes(words.data(), words.size() * 4);
        const uint32_t fmt = c.str(k.fmt);
        const uint32_t whole = c.filled(want.size() + 8, 'Z');
        EXPECT_EQ(c.call("kprintf", {whole, fmt, ap}), want.size());
        EXPECT_EQ(c.read(whole, want.size() + 2), want + '\0' + 'Z');
        for (size_t size = 0; size <= want.size() + 2; size++) {
            const uint32_t buf = c.filled(want.size() + 8, 'Z');
            const size_t kept = size == 0 ? 0 : std::min(size - 1, want.size());
            EXPECT_EQ(c.call("MBX_Format", {buf, uint32_t(size), fmt, ap}), kept) << "size " << size;
            std::string expect = want.substr(0, kept) + (size ? std::string(1, '\0') : "");
            expect += std::string(want.size() + 8 - expect.size(), 'Z');
            EXPECT_EQ(c.read(buf, want.size() + 8), expect) << "size " << size;
        }
    }
}

TEST(Libc, StringRoutines)
{
    Libc c;
    const auto sign = [](uint32_t r) { return int32_t(r) < 0 ? -1 : int32_t(r) > 0 ? 1 : 0; };
    struct Cmp {
        const char *a, *b;
        uint32_t n; // for strncmp
        int strcmp_sign, strncmp_sign;
    };
    const Cmp cmps[] = {
        {"abc", "abc", 3, 0, 0}, {"abc", "abd", 2, -1, 0}, {"ab", "abc", 9, -1, -1},
        {"b", "a", 1, 1, 1},     {"\xe9", "a", 1, 1, 1},  // bytes compare as unsigned
        {"", "", 0, 0, 0},
    };
    for (const Cmp &k : cmps) {
        SCOPED_TRACE(std::string(k.a) + " vs " + k.b);
        const uint32_t a = c.str(k.a), b = c.str(k.b);
        EXPECT_EQ(sign(c.call("strcmp", {a, b})), k.strcmp_sign);
        EXPECT_EQ(sign(c.call("strncmp", {a, b, k.n})), k.strncmp_sign);
        EXPECT_EQ(sign(c.call("memcmp", {a, b, 1})), k.a[0] == k.b[0] ? 0 : k.strcmp_sign);
    }

    const uint32_t hay = c.str("one two one");
    EXPECT_EQ(c.call("strlen", {hay}), 11u);
    EXPECT_EQ(c.call("strnlen", {hay, 4}), 4u);
    EXPECT_EQ(c.call("strchr", {hay, 'o'}), hay);
    EXPECT_EQ(c.call("strrchr", {hay, 'o'}), hay + 8);
    EXPECT_EQ(c.call("strchr", {hay, 0}), hay + 11) << "the terminator is part of the string";
    EXPECT_EQ(c.call("strchr", {hay, 'z'}), 0u);
    EXPECT_EQ(c.call("strstr", {hay, c.str("two")}), hay + 4);
    EXPECT_EQ(c.call("strstr", {hay, c.str("")}), hay);
    EXPECT_EQ(c.call("strstr", {hay, c.str("onex")}), 0u);
    EXPECT_EQ(c.call("memchr", {hay, 't', 11}), hay + 4);
    EXPECT_EQ(c.call("memchr", {hay, 't', 4}), 0u);

    const uint32_t dst = c.filled(16, 'Z');
    EXPECT_EQ(c.call("strcpy", {dst, c.str("ab")}), dst);
    c.call("strcat", {dst, c.str("cd")});
    c.call("strncat", {dst, c.str("efgh"), 2});
    EXPECT_EQ(c.read(dst, 8), std::string("abcdef\0Z", 8));
    c.call("strncpy", {dst, c.str("xy"), 5});
    EXPECT_EQ(c.read(dst, 7), std::string("xy\0\0\0f\0", 7)) << "zeros to n, nothing after";
    c.call("strncpy", {dst, c.str("long"), 2});
    EXPECT_EQ(c.read(dst, 3), std::string("lo\0", 3)) << "no terminator when the source is longer";

    const uint32_t m = c.str("0123456789");
    c.call("memmove", {m + 2, m, 5});
    EXPECT_EQ(c.read(m, 10), "0101234789");
    c.call("memmove", {m, m + 3, 5});
    EXPECT_EQ(c.read(m, 10), "1234734789");
    c.call("memset", {m, '-', 3});
    c.call("memcpy", {m + 8, c.str("AB"), 2});
    EXPECT_EQ(c.read(m, 10), "---47347AB");
}

TEST(Libc, NumberRoutines)
{
    struct Case {
        const char *text;
        int base;
        int32_t value;
        uint32_t used; // characters read
    };
    const Case cases[] = {
        {" \t-42xyz", 10, -42, 5}, {"+17", 10, 17, 3},         {"0x1F", 0, 31, 4},
        {"0x1F", 16, 31, 4},       {"077", 0, 63, 3},          {"0x", 16, 0, 1},
        {"z", 36, 35, 1},          {"abc", 10, 0, 0},          {"99999999999", 10, INT_MAX, 11},
        {"-99999999999", 10, INT_MIN, 12}, {"-2147483648", 10, INT_MIN, 11},
    };
    Libc c;
    const uint32_t end = c.filled(4, 0);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        const uint32_t s = c.str(k.text);
        EXPECT_EQ(int32_t(c.call("strtol", {s, end, uint32_t(k.base)})), k.value);
        EXPECT_EQ(c.sim->memory().read32(end), s + k.used);
    }
    EXPECT_EQ(c.call("strtoul", {c.str("-1"), 0, 10}), 0xFFFFFFFFu);
    EXPECT_EQ(c.call("strtoul", {c.str("4294967296"), 0, 10}), 0xFFFFFFFFu);
    EXPECT_EQ(c.call("atoi", {c.str("12ab")}), 12u);
    EXPECT_EQ(c.call("abs", {uint32_t(-5)}), 5u);
}

// An image carries the routines it calls and no others.
TEST(Libc, LinkedOnlyWhereUsed)
{
    TempDir card;
    auto demo = simtest::make_sim("appimage", card.path);
    for (const char *name : {"snprintf", "strlen", "strtol", "strcmp"}) {
        EXPECT_FALSE(demo->symbol(name)) << name << " is in the demo, which never calls it";
    }
    Libc c;
    EXPECT_TRUE(c.sim->symbol("snprintf") && c.sim->symbol("strtol"));
}

// memcpy, memmove and memset go by words between byte heads and tails, and
// read a source on another boundary as shifted words: every alignment of
// both pointers, every length through several words, and overlaps either
// way are checked against the host's routines, with the bytes around the
// destination as sentinels.
TEST(Libc, MemoryRoutinesAtEveryAlignmentAndLength)
{
    Libc c;
    constexpr uint32_t kWindow = 256; // the part of the area in use
    std::vector<uint8_t> start(kWindow);
    for (uint32_t i = 0; i < kWindow; i++) start[i] = uint8_t(i * 7 + 1);
    std::vector<uint32_t> lengths;
    for (uint32_t n = 0; n <= 40; n++) lengths.push_back(n);
    for (uint32_t n : {63u, 64u, 65u, 100u}) lengths.push_back(n);
    const uint32_t base = c.area; // word-aligned
    int failures = 0;
    auto check = [&](const char *routine, uint32_t d, uint32_t s, uint32_t n, const std::vector<uint8_t> &want) {
        std::vector<uint8_t> got(kWindow);
        c.sim->memory().read(base, got.data(), kWindow);
        if (got != want && failures++ < 5) {
            ADD_FAILURE() << routine << " to +" << d << " from +" << s << ", " << n << " bytes";
        }
    };
    for (uint32_t d = 0; d < 4; d++) {
        for (uint32_t s = 0; s < 4; s++) {
            for (uint32_t n : lengths) {
                const uint32_t to = 128 + d, from = 4 + s; // apart
                c.sim->memory().write(base, start.data(), kWindow);
                EXPECT_EQ(c.call("memcpy", {base + to, base + from, n}), base + to);
                std::vector<uint8_t> want = start;
                std::memcpy(want.data() + to, want.data() + from, n);
                check("memcpy", to, from, n, want);
                for (int shift : {-5, -4, -3, -1, 1, 3, 4, 5}) { // overlapping, either way
                    const uint32_t src = 64 + s, dst = uint32_t(int(64 + d) + shift);
                    c.sim->memory().write(base, start.data(), kWindow);
                    EXPECT_EQ(c.call("memmove", {base + dst, base + src, n}), base + dst);
                    want = start;
                    std::memmove(want.data() + dst, want.data() + src, n);
                    check("memmove", dst, src, n, want);
                }
            }
        }
        for (uint32_t n : lengths) {
            c.sim->memory().write(base, start.data(), kWindow);
            EXPECT_EQ(c.call("memset", {base + 16 + d, 0x1A5, n}), base + 16 + d) << "only the low byte counts";
            std::vector<uint8_t> want = start;
            std::memset(want.data() + 16 + d, 0xA5, n);
            check("memset", 16 + d, 0, n, want);
        }
    }
}
