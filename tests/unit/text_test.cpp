// The formatting engine, in its unbounded form (kprintf) and its bounded
// form (MBX_Format), and the string helpers.
#include "runtime_fixture.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Text = RuntimeTest;

// Lies outside ASCII, so it can't be mistaken for a character of the expected texts.
constexpr unsigned char kSentinel = 0xA5;
// kprintf is given no size, so this must exceed the longest text formatted without a limit, here
// 302 characters, with room for its zero and a sentinel after it.
constexpr size_t kBuf = 600;

// Turns a plain argument list into the va_list the engine takes. call_bounded does the same for
// the form with a size.
int call_kprintf(char *buf, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = kprintf(buf, fmt, ap);
    va_end(ap);
    return n;
}

int call_bounded(char *buf, uint32 size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = MBX_Format(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

// One formatting call, with its arguments bound; given the sink to use.
using Sinked = std::function<int(char *buf, uint32 size, bool bounded)>;

// The lambda captures nothing, so the arguments must be constants or globals such as kNull. A row
// that needs a local variable writes out its Sinked by hand. The ## drops the comma when the
// format has no arguments.
#define FMT(fmt, ...)                                                            \
    Sinked([](char *buf, uint32 size, bool bounded) {                            \
        return bounded ? call_bounded(buf, size, fmt, ##__VA_ARGS__)             \
                       : call_kprintf(buf, fmt, ##__VA_ARGS__);                  \
    })

// The label appears in failure messages, and FormatTable also uses it to recognise the %n row. The
// bounded test leaves expected empty and compares with the kprintf output instead.
struct Row {
    const char *what;
    std::string expected;
    Sinked call;
};

// Runs one call into a sentinel-filled buffer; checks the text, the count,
// the zero after it, and that nothing after the zero was touched.
void expect_output(const Row &r, bool bounded)
{
    std::vector<unsigned char> buf(kBuf, kSentinel);
    int n = r.call(reinterpret_cast<char *>(buf.data()), kBuf, bounded);
    SCOPED_TRACE(std::string(r.what) + (bounded ? " (bounded)" : " (kprintf)"));
    // A wrong count must end the check here, because n is used below to index the buffer.
    ASSERT_EQ(n, static_cast<int>(r.expected.size()));
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + n), r.expected);
    EXPECT_EQ(buf[n], 0);
    EXPECT_EQ(buf[n + 1], kSentinel);
}

std::string sp(int n) { return std::string(n, ' '); }

// A null string argument; volatile so that no compiler check sees it.
const char *volatile kNull = nullptr;

TEST_F(Text, FormatTable)
{
    int count = -1;
    // Several rows differ from C on purpose. "%08.3d" of 7 first becomes 007 by precision and is
    // then zero-filled to eight digits, where C would pad with spaces. "%hd" prints 70000 whole,
    // because h does not narrow the value. "%#o" of 0 prints the prefix and the digit, giving 00.
    // "%p" fills to eight digits with zeros, but with '-' it pads with spaces on the right.
    const std::vector<Row> rows = {
        {"%5d", sp(3) + "42", FMT("%5d", 42)},
        {"%-5d", "42" + sp(3), FMT("%-5d", 42)},
        {"%05d", "-0042", FMT("%05d", -42)},
        {"%+05d", "+0042", FMT("%+05d", 42)},
        {"%+5d", sp(2) + "-42", FMT("%+5d", -42)},
        {"% d", " 5", FMT("% d", 5)},
        {"%x %#x %#X", "ff 0xff 0XFF", FMT("%x %#x %#X", 255, 255, 255)},
        {"%#5x", " 0xff", FMT("%#5x", 255)},
        {"%-#8x", "0xff" + sp(4), FMT("%-#8x", 255)},
        {"%#o", "010 00", FMT("%#o %#o", 8, 0)},
        {"%p", "00001234", FMT("%p", 0x1234)},
        {"%.3d", "007", FMT("%.3d", 7)},
        {"%8.3d", sp(5) + "007", FMT("%8.3d", 7)},
        {"%08.3d", "00000007", FMT("%08.3d", 7)},
        {"%d %.0d of 0", "0 0", FMT("%d %.0d", 0, 0)},
        {"%u", "4294967295", FMT("%u", -1)},
        {"%x", "ffffffff", FMT("%x", -1)},
        {"%d", "-2147483648", FMT("%d", INT_MIN)},
        {"%5c", sp(4) + "A", FMT("%5c", 65)},
        {"%-5c", "A" + sp(4), FMT("%-5c", 65)},
        {"%5s", sp(2) + "abc", FMT("%5s", "abc")},
        {"%-5s", "abc" + sp(2), FMT("%-5s", "abc")},
        {"%.2s", "ab", FMT("%.2s", "abc")},
        {"%*d", sp(3) + "42", FMT("%*d", 5, 42)},
        {"%*d negative", "42" + sp(3), FMT("%*d", -5, 42)},
        {"%.*s", "ab", FMT("%.*s", 2, "abc")},
        {"%hd", "70000", FMT("%hd", 70000)},
        // The second l is the conversion: "%l" is printed, the d copied, no argument taken.
        {"%lld", "%ld|3", FMT("%lld|%d", 3)},
        {"%k", "%k", FMT("%k")},
        {"%-5k drops flags and width", "%k", FMT("%-5k")},
        {"%5%", "%", FMT("%5%")},
        {"ends in %", "abc%", FMT("abc%")},
        {"ends in %-", "abc%", FMT("abc%-")},
        {"%n", "abcd", Sinked([&count](char *buf, uint32 size, bool bounded) {
             return bounded ? call_bounded(buf, size, "ab%ncd", &count) : call_kprintf(buf, "ab%ncd", &count);
         })},
        // Further consequences of the algorithm, beyond C's printf.
        {"%+u signs any value", "+5 +ff", FMT("%+u %+x", 5, 255)},
        {"%#x of 0 keeps its prefix", "0x0", FMT("%#x", 0)},
        {"%o", "37777777777", FMT("%o", -1)},
        {"%X", "ABCDEF", FMT("%X", 0xABCDEF)},
        {"%-p", "1234" + sp(4), FMT("%-p", 0x1234)},
        {"%-05d: left wins over zero", "-42  ", FMT("%-05d", -42)},
        {"%.*d negative precision is 0", "0", FMT("%.*d", -3, 0)},
        {"%.s: no digits is precision 0", "", FMT("%.s", "abc")},
        {"%s of a null pointer", "[(null)] [ (null)] [(nu]", FMT("[%s] [%7s] [%.3s]", kNull, kNull, kNull)},
        {"plain text", "100 percent", FMT("100 percent")},
        {"empty format", "", FMT("")},
    };
    for (bool bounded : {false, true}) {
        for (const Row &r : rows) {
            // Set back before each call, so the 2 stored by the bounded run can't pass for a
            // result of the kprintf run.
            count = -1;
            expect_output(r, bounded);
            if (std::string(r.what) == "%n") {
                EXPECT_EQ(count, 2);
            }
        }
    }
}

TEST_F(Text, ArgumentsAreTakenInFormatOrder)
{
    char buf[64];
    // Each '*' takes its argument just before the value it applies to: 4 and 2 give "  xy", then
    // comes q, and 3 with 7 gives "7  ". With the three bars that makes 11 characters.
    EXPECT_EQ(call_kprintf(buf, "%*.*s|%c|%-*d|", 4, 2, "xyz", 'q', 3, 7), 11);
    EXPECT_STREQ(buf, "  xy|q|7  |");
}

// ---- Differential run against the host's snprintf ---------------------------
//
// One conversion per format, with literal text around it. Generated only
// where C defines the result and this engine agrees with C; left out are its
// documented departures: zero-pad honoured with a precision, '+' and ' ' on
// unsigned conversions, a precision of 0 printing the digit 0, '#' on a
// zero value or with an octal precision, and a negative '*' precision
// (here 0, in C "none"). No qualifiers: in C they change the argument's type.

struct Generated {
    std::string fmt;
    std::vector<int> ints; // one per '*', then the integer argument
    // Null marks an integer or character conversion, whose value is then the last entry of ints.
    // apply chooses the argument list by this.
    const char *str = nullptr;
};

Generated generate(std::mt19937 &rng)
{
    // Gives 0 to n - 1. The arguments 8, 14 and 5 used below are the sizes of convs, values and
    // strings, and must change with them.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char convs[] = "diuoxXcs";
    static const int values[] = {0, 1, -1, 7, 42, -42, 255, 4096, 65535, 100000, -99999999,
                                 INT_MAX, INT_MIN, 0x7FFF0000};
    static const char *strings[] = {"", "a", "abc", "Frame", "Guard Activated."};
    Generated g;
    char conv = convs[pick(8)];
    bool is_int = conv != 'c' && conv != 's';
    bool is_signed = conv == 'd' || conv == 'i';

    // Two times in three an edge value is taken, otherwise 32 random bits. Characters are then
    // limited to the printable codes 32 to 126.
    int value = pick(3) ? values[pick(14)] : static_cast<int>(rng());
    if (conv == 'c') value = 32 + pick(95);

    bool has_precision = pick(2) != 0;
    int precision = 0;
    std::string prec_text;
    if (has_precision && conv != 'c') {
        // The precision is written as digits, as '*' or as a lone dot, which means 0. It is
        // settled before the flags, since their filter depends on it.
        int kind = pick(3);
        precision = pick(12);
        if (kind == 0) prec_text = "." + std::to_string(precision);
        else if (kind == 1) prec_text = ".*";
        else { prec_text = "."; precision = 0; }
    } else {
        has_precision = false;
    }

    std::string flags;
    for (int i = pick(4); i > 0; i--) {
        char f = "-+ #0"[pick(5)];
        // A rejected flag is skipped, not drawn again. C leaves '0' undefined for c and s, and
        // ignores it for integers with a precision, where this engine obeys it.
        if (f == '0' && (!is_int || has_precision)) continue;
        if ((f == '+' || f == ' ') && !is_signed) continue;
        if (f == '#' && (conv != 'o' && conv != 'x' && conv != 'X')) continue;
        if (f == '#' && (value == 0 || (conv == 'o' && has_precision))) continue;
        flags += f;
    }
    // For a zero value with precision 0, C prints no digits and this engine prints 0, so the value
    // is moved to 1.
    if (is_int && has_precision && precision == 0 && value == 0) value = 1;

    std::string width_text;
    switch (pick(3)) {
    case 0: break;
    case 1: width_text = std::to_string(1 + pick(23)); break; // a leading 0 would be the flag
    // The range is -24 to 24. A negative '*' width means left alignment in both engines, so it can
    // stay in the comparison.
    case 2: width_text = "*"; g.ints.push_back(pick(49) - 24); break;
    }
    // Pushed after the width and before the value, the order in which the conversion takes its
    // arguments.
    if (prec_text == ".*") g.ints.push_back(precision);

    g.fmt = std::string(pick(2) ? "<" : "") + "%" + flags + width_text + prec_text + conv +
            (pick(2) ? ">" : "");
    if (conv == 's') g.str = strings[pick(5)];
    else g.ints.push_back(value);
    return g;
}

// The number of arguments in a variadic call is fixed when it is compiled, so each possible count
// has its own call: up to two '*' values before a string, or one to three integers.
template <class F> int apply(F f, char *buf, const Generated &g)
{
    const auto &a = g.ints;
    if (g.str) {
        switch (a.size()) {
        case 0: return f(buf, g.fmt.c_str(), g.str);
        case 1: return f(buf, g.fmt.c_str(), a[0], g.str);
        default: return f(buf, g.fmt.c_str(), a[0], a[1], g.str);
        }
    }
    switch (a.size()) {
    case 1: return f(buf, g.fmt.c_str(), a[0]);
    case 2: return f(buf, g.fmt.c_str(), a[0], a[1]);
    default: return f(buf, g.fmt.c_str(), a[0], a[1], a[2]);
    }
}

// A function object rather than a function, so that apply can call it with differing argument
// counts. Ours has the same shape for kprintf.
struct HostPrintf {
    template <class... A> int operator()(char *buf, const char *fmt, A... a) const
    {
        return std::snprintf(buf, kBuf, fmt, a...);
    }
};
struct Ours {
    template <class... A> int operator()(char *buf, const char *fmt, A... a) const
    {
        return call_kprintf(buf, fmt, a...);
    }
};

TEST_F(Text, AgreesWithTheHostPrintfWhereBothDefineTheResult)
{
    // Fixed, so that a failing case comes up again on the next run.
    const unsigned seed = 20240611u;
    std::cout << "[ seed     ] format generator seed " << seed << "\n";
    RecordProperty("seed", static_cast<int>(seed));
    std::mt19937 rng(seed);
    int failures = 0;
    // Stops after ten mismatches, as one fault in the engine could otherwise report thousands of
    // cases.
    for (int i = 0; i < 20000 && failures < 10; i++) {
        Generated g = generate(rng);
        char want[kBuf], got[kBuf];
        int nw = apply(HostPrintf{}, want, g);
        int ng = apply(Ours{}, got, g);
        if (nw != ng || std::string(want, nw) != std::string(got, ng)) {
            failures++;
            ADD_FAILURE() << "format \"" << g.fmt << "\" case " << i << ": host \"" << want
                          << "\", ours \"" << got << "\"";
        }
    }
}

// ---- The bounded form ---------------------------------------------------------

TEST_F(Text, BoundedFormNeverWritesPastItsLimitAndCutsTheText)
{
    const std::string long_text(300, 'y');
    const std::vector<Row> rows = {
        {"literal", "", FMT("0123456789")},
        {"numbers", "", FMT("%5d|%-6x|%#o|%+.4d", 42, 255, 8, -3)},
        {"padding", "", FMT("%20s%-20c|", "abc", 'z')},
        {"long string", "", Sinked([&](char *b, uint32 s, bool bd) {
             return bd ? call_bounded(b, s, "<%s>", long_text.c_str()) : call_kprintf(b, "<%s>", long_text.c_str());
         })},
        {"pointer", "", FMT("%p%p", 0x1234, 0xABCDEF)},
        {"trailing %", "", FMT("12%5%34%")},
    };
    for (const Row &r : rows) {
        char full[kBuf];
        int whole = r.call(full, kBuf, false);
        // The sizes run from no room at all, through room for the zero alone, to one byte more
        // than the text and its zero need.
        for (uint32 size = 0; size <= static_cast<uint32>(whole) + 2; size++) {
            SCOPED_TRACE(std::string(r.what) + " size " + std::to_string(size));
            std::vector<unsigned char> buf(kBuf, kSentinel);
            int n = r.call(reinterpret_cast<char *>(buf.data()), size, true);
            // One byte is kept for the zero. For the ten-character literal, size 1 stores 0
            // characters, size 10 stores 9, and sizes 11 and 12 store all 10.
            int fit = size == 0 ? 0 : std::min<int>(whole, static_cast<int>(size) - 1);
            ASSERT_EQ(n, fit);
            EXPECT_EQ(std::memcmp(buf.data(), full, n), 0);
            if (size > 0) {
                EXPECT_EQ(buf[n], 0);
            }
            // With size 0 this covers the whole buffer, so not even a zero may be written.
            for (size_t k = size; k < kBuf; k++) ASSERT_EQ(buf[k], kSentinel) << "byte " << k;
        }
    }
}

TEST_F(Text, BoundedFormStopsEarlyOnHugeWidths)
{
    char buf[16];
    std::memset(buf, kSentinel, sizeof buf);
    // A width of two thousand million fills only what fits, at once.
    EXPECT_EQ(call_bounded(buf, 8, "%2000000000d", 5), 7);
    EXPECT_STREQ(buf, "       ");
    EXPECT_EQ(call_bounded(buf, 8, "%.2000000000d", 5), 7);
    EXPECT_STREQ(buf, "0000000");
    // The largest precision with a sign or a prefix: still its zeros.
    EXPECT_EQ(call_bounded(buf, 8, "%#.2147483647x", 1), 7);
    EXPECT_STREQ(buf, "0x00000");
    EXPECT_EQ(call_bounded(buf, 8, "%+.2147483647d", 1), 7);
    EXPECT_STREQ(buf, "+000000");
    // INT_MIN has no positive counterpart in an int, yet it must still act as a huge left-aligned
    // width: the character first, then spaces up to the limit.
    EXPECT_EQ(call_bounded(buf, 8, "%*c", INT_MIN, 'a'), 7);
    EXPECT_STREQ(buf, "a      ");
    // A width that wraps to negative pads nothing.
    EXPECT_EQ(call_bounded(buf, 8, "%4294967295d|", 5), 2);
    // 4294967295 is 2^32 - 1, which becomes -1 in 32 bits.
    EXPECT_STREQ(buf, "5|");
    // %n counts what was stored.
    int n = -1;
    EXPECT_EQ(call_bounded(buf, 4, "abcdef%n", &n), 3);
    // The format has six characters before %n, but only three fit beside the zero.
    EXPECT_EQ(n, 3);
}

TEST_F(Text, PrintFormatsIntoTheSharedScratchWithinItsSize)
{
    EXPECT_EQ(MBX_Print("x=%d", 5), 3);
    EXPECT_STREQ(MBX_Print_Buffer, "x=5");
    // The 597 spaces of padding come before the word, so the cut falls within them and the last
    // stored character is a space.
    EXPECT_EQ(MBX_Print("%600s", "end"), MBX_PRINT_BUFFER_SIZE - 1);
    EXPECT_EQ(MBX_Print_Buffer[MBX_PRINT_BUFFER_SIZE - 1], 0);
    EXPECT_EQ(MBX_Print_Buffer[MBX_PRINT_BUFFER_SIZE - 2], ' ');
}

// A null %s reads nothing at address 0, whichever call formats it.
TEST_F(Text, NullStringPrintsNullInEveryEntryPoint)
{
    EXPECT_EQ(MBX_Print("%s", kNull), 6);
    EXPECT_STREQ(MBX_Print_Buffer, "(null)");
    Log("log %s", kNull);
    MBX_Log("mbx %s", kNull);
    EXPECT_EQ(fw().file("A:\\Test\\Mobex.log"), "log (null)\r\nmbx (null)\r\n");
    // Without an open buffer the draw call would return 0 and the text would not be formatted into
    // a frame.
    MBX_ROsd_Open();
    EXPECT_EQ(MBX_ROsd_Draw_Text(0, 0, "%s", kNull), 7); // the text and its zero
    OpenGraphics();
    // The entry points count differently: this one includes the zero, 7 characters and 1, as the
    // remote display's call does, while MBX_Print and MBX_Osd_Draw_Text leave it out.
    EXPECT_EQ(DrawText(0, 0, "%s!", kNull), 8);
    EXPECT_STREQ(DTBuffer, "(null)!");
    EXPECT_EQ(MBX_Osd_Draw_Text(0, 0, "%s", kNull), 6);
}

// ---- String helpers -----------------------------------------------------------

TEST_F(Text, StringHelpers)
{
    struct {
        const char *a, *b;
        bool equal;
    } cmp[] = {{"abc", "abc", true}, {"ab", "abc", false}, {"abc", "ab", false},
               {"", "", true},       {"abd", "abc", false}, {"", "a", false}};
    // The result is true for equal strings, the opposite sense of strcmp. A prefix is unequal
    // whichever side is shorter.
    for (auto &c : cmp) EXPECT_EQ(MBX_Str_Cmp(c.a, c.b), c.equal) << c.a << " vs " << c.b;

    char hello[] = "hello";
    EXPECT_EQ(MBX_Str_Cpos(hello, 'l'), 2);
    EXPECT_EQ(MBX_Str_Cpos(hello, 'h'), 0);
    EXPECT_EQ(MBX_Str_Cpos(hello, 'z'), -1);
    // The terminating zero can't be searched for, unlike with strchr. In the same way an empty
    // string is not found by MBX_Str_Pos, where strstr would match at the start.
    EXPECT_EQ(MBX_Str_Cpos(hello, '\0'), -1);

    struct {
        const char *dest, *pos;
        int at;
    } find[] = {{"hello", "lo", 3}, {"hello", "", -1}, {"he", "hello", -1}, {"hello", "hello", 0},
                {"hello", "o", 4},  {"aab", "ab", 1},  {"hello", "lox", -1}, {"", "a", -1}};
    for (auto &f : find) {
        // The second parameter is a plain char pointer, so the literal is copied into a writable
        // string.
        std::string pos = f.pos;
        EXPECT_EQ(MBX_Str_Pos(f.dest, pos.data()), f.at) << f.dest << " / " << f.pos;
    }

    EXPECT_EQ(MBX_Str_Length(""), 0);
    EXPECT_EQ(MBX_Str_Length("A:\\Test\\Mobex.log"), 17);
}

// The end of dest ends every comparison: nothing past its zero is read.
TEST_F(Text, PosReadsNothingPastTheEndOfDest)
{
    std::vector<char> dest = {'a', 'b', 'a', 0}; // exactly sized, so ASan sees any overread
    char pos[] = "abab";
    // From index 0 the first three characters match and the fourth of pos meets the zero of dest.
    // The search must stop there rather than read on.
    EXPECT_EQ(MBX_Str_Pos(dest.data(), pos), -1);
    char pos2[] = "ba";
    // This match ends on the last character before the zero, so stopping at the end must not lose
    // it.
    EXPECT_EQ(MBX_Str_Pos(dest.data(), pos2), 1);
}

} // namespace
