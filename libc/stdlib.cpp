/*
 * The C library's number routines. strtol and strtoul clamp a value out of
 * range to the largest (or smallest) one, as C says; there is no errno to
 * set on the robot.
 */
#include <limits.h>
#include <stdlib.h>

namespace {

bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int digit_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

/* The magnitude of the number at s in base (0: from its prefix), clamped
 * to limit; *negative tells the sign and *end where the number ends (s when
 * there is none). */
unsigned long read_number(const char *s, char **end, int base, unsigned long limit, bool *negative)
{
    const char *p = s;
    while (is_space(*p)) p++;
    *negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const char *digits = p;
    unsigned long value = 0;
    bool over = false;
    if (base >= 2 && base <= 36) {
        for (int d; (d = digit_value(*p)) < base; p++) {
            if (value > (limit - (unsigned long)d) / (unsigned long)base) {
                over = true;
            } else {
                value = value * (unsigned long)base + (unsigned long)d;
            }
        }
    }
    if (end) {
        *end = const_cast<char *>(p == digits ? s : p);
    }
    return over ? limit : value;
}

} // namespace

extern "C" {

long strtol(const char *s, char **end, int base)
{
    bool negative;
    /* A negative value may reach one past LONG_MAX. */
    const unsigned long m = read_number(s, end, base, (unsigned long)LONG_MAX + 1, &negative);
    if (negative) {
        return m > (unsigned long)LONG_MAX ? LONG_MIN : -(long)m;
    }
    return m > (unsigned long)LONG_MAX ? LONG_MAX : (long)m;
}

/* As C: a minus sign negates the value read. */
unsigned long strtoul(const char *s, char **end, int base)
{
    bool negative;
    const unsigned long m = read_number(s, end, base, ULONG_MAX, &negative);
    return negative && m != ULONG_MAX ? 0ul - m : m;
}

int atoi(const char *s)
{
    return (int)strtol(s, 0, 10);
}

int abs(int v)
{
    return v < 0 ? -v : v;
}

long labs(long v)
{
    return v < 0 ? -v : v;
}

} // extern "C"
