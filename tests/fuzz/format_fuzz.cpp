// libFuzzer target of the bounded formatter: any format, any output size.
// Every argument word is the address of a writable, zero-terminated string,
// so whichever conversion takes it (s, n, a number, a width) stays in bounds;
// what must hold is that nothing is written past the size, that the text is
// cut cleanly, and that a smaller size gives a prefix of a larger one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "Internals/mobex.h"

namespace {

// At most two thirds of a format's characters can take an argument ("%*c"),
// so 48 words cover every format of up to 64 characters.
constexpr size_t kMaxFormat = 64;
constexpr size_t kArgs = 48;
constexpr size_t kStrings = 4;
constexpr size_t kStringSize = 40;

char strings[kStrings][kStringSize];

int format_into(char *buf, uint32 size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = MBX_Format(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

template <size_t... I>
int call(char *buf, uint32 size, const char *fmt, char *const *args, std::index_sequence<I...>)
{
    return format_into(buf, size, fmt, args[I]...);
}

// Input: [size byte][format, up to a zero or 64 characters][argument
// selectors, one byte per word][string texts]; missing bytes count as 0.
struct Input {
    uint32 size;
    char *args[kArgs];
    char texts[kStrings][kStringSize];
    std::vector<char> fmt;
};

bool parse(const uint8_t *data, size_t len, Input &in)
{
    if (len < 1) return false;
    size_t pos = 0;
    auto next = [&]() -> uint8_t { return pos < len ? data[pos++] : 0; };
    in.size = next() * 2u; // 0 to 510: beyond the runtime's largest buffer
    in.fmt.clear();
    while (pos < len && in.fmt.size() < kMaxFormat && data[pos] != 0) in.fmt.push_back(static_cast<char>(data[pos++]));
    in.fmt.push_back(0);
    next(); // the zero after the format
    for (size_t i = 0; i < kArgs; i++) in.args[i] = strings[next() % kStrings];
    for (size_t s = 0; s < kStrings; s++) {
        std::memset(in.texts[s], 0, kStringSize);
        for (size_t k = 0; k < 8; k++) in.texts[s][k] = static_cast<char>(next());
    }
    return true;
}

int run(const Input &in, uint32 size, std::vector<char> &out)
{
    std::memcpy(strings, in.texts, sizeof strings); // %n may have written into them
    out.assign(size, 0x5A);
    // An exactly sized heap block: ASan reports the first byte past it.
    char *buf = size ? new char[size] : nullptr;
    if (buf) std::memset(buf, 0x5A, size);
    int n = call(buf, size, in.fmt.data(), in.args, std::make_index_sequence<kArgs>{});
    if (buf) {
        std::memcpy(out.data(), buf, size);
        delete[] buf;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t len)
{
    static Input in;
    if (!parse(data, len, in)) return 0;
    std::vector<char> small, large;
    int n = run(in, in.size, small);
    int whole = run(in, 4096, large);
    if (in.size == 0) {
        if (n != 0) std::abort();
        return 0;
    }
    if (n < 0 || static_cast<uint32>(n) >= in.size) std::abort();
    if (small[n] != 0) std::abort();
    if (n != (whole < static_cast<int>(in.size) - 1 ? whole : static_cast<int>(in.size) - 1)) std::abort();
    if (std::memcmp(small.data(), large.data(), n) != 0) std::abort();
    return 0;
}
