/*
 * Formatted text and the 8-bit string helpers.
 *
 * One formatting engine writes into a sink that knows how many characters
 * it may still store. kprintf gives it an unlimited sink, as outside callers
 * expect: they size their buffer for what they format. The runtime's own
 * callers, which format into fixed buffers, use MBX_Format: the same engine,
 * cut at the buffer's size, so a long line is shortened instead of running
 * over whatever lies after the buffer.
 */
#include "mobex.h"
#include "reset.h"

/* Digits of value in base B, most significant first, ending just before
 * end; returns where they start. The base is a constant so that no division
 * routine is called per digit. */
template <uint32 B> static char *digits_of(char *end, uint32 value, const char *digits)
{
    do {
        uint32 q = value / B;
        *--end = digits[value - q * B];
        value = q;
    } while (value != 0);
    return end;
}

/* value / 10 for every 32-bit value, by one multiply: the robot's processor
 * has no divide instruction, and a size-optimised build would otherwise
 * call the library's division routine for each digit. */
template <> char *digits_of<10>(char *end, uint32 value, const char *digits)
{
    do {
        uint32 q = (uint32)(((uint64_t)value * 0xCCCCCCCDu) >> 35);
        *--end = digits[value - q * 10];
        value = q;
    } while (value != 0);
    return end;
}

extern "C" {

char MBX_Print_Buffer[MBX_PRINT_BUFFER_SIZE];

#if !defined(MBX_TARGET)
void MBX_Text_Reset(void)
{
    MBX_Memory_Set(MBX_Print_Buffer, 0, sizeof MBX_Print_Buffer);
}
#endif

/* Conversion flags, handed from the engine to number in its type argument. */
#define ZEROPAD 0x01 /* fill the field with '0' */
#define SIGN    0x02 /* a negative value prints '-' */
#define PLUS    0x04 /* '+' before a non-negative value */
#define SPACE   0x08 /* a blank before a non-negative value */
#define LEFT    0x10 /* left-adjust in the field */
#define SPECIAL 0x20 /* "0" before octal, "0x" or "0X" before hexadecimal */
#define SMALL   0x40 /* lower-case digits */

/* Where the engine's characters go: pos is the next place, and characters
 * are stored only while pos is below end; the terminating zero goes at pos
 * when the text is done. kprintf's end is the top of the address space. */
struct Sink {
    char *pos;
    uintptr_t end;
};

static inline __attribute__((always_inline)) void put(Sink *out, char c)
{
    if ((uintptr_t)out->pos < out->end) {
        *out->pos++ = c;
    }
}

/* Claims room for *n characters, cutting *n to what still fits; returns
 * where they go. */
static inline __attribute__((always_inline)) char *take(Sink *out, uint32 *n)
{
    const uintptr_t room = out->end - (uintptr_t)out->pos;
    if (*n > room) {
        *n = (uint32)room;
    }
    char *p = out->pos;
    out->pos = p + *n;
    return p;
}

/* n copies of c, or as many as still fit. Clamping here also keeps a huge
 * field width from spinning once the buffer is full. */
static void fill(Sink *out, char c, uint32 n)
{
    char *p = take(out, &n);
    while (n != 0) {
        *p++ = c;
        n--;
    }
}

/* Nothing for n <= 0. */
static inline __attribute__((always_inline)) void pad(Sink *out, char c, int n)
{
    if (n > 0) {
        fill(out, c, (uint32)n);
    }
}

static inline bool is_digit(char c)
{
    return (unsigned char)(c - '0') <= 9;
}

/* Decimal digits at *s, which is moved past them. Wraps silently on overflow.
 * Kept out of line, like number, so a debugger finds both by name. */
__attribute__((noinline)) static int skip_atoi(const char **s)
{
    uint32 value = 0;
    while (is_digit(**s)) {
        value = value * 10 + (uint32)(*(*s)++ - '0');
    }
    return (int)value;
}

/* skip_atoi through a copy of the caller's pointer, so that the engine's
 * own format pointer never has its address taken and stays in a register. */
static inline __attribute__((always_inline)) int digits_at(const char **fmt)
{
    const char *s = *fmt;
    int value = skip_atoi(&s);
    *fmt = s;
    return value;
}

/* n characters from s, or as many as still fit. */
static void emit(Sink *out, const char *s, uint32 n)
{
    char *p = take(out, &n);
    while (n != 0) {
        *p++ = *s++;
        n--;
    }
}

/* One integer field: blanks, sign, prefix, fill, precision zeros, digits,
 * and the blanks of a left-adjusted field. Bases 8, 10 and 16. */
__attribute__((noinline)) static void number(Sink *out, int num, int base, int size, int precision, int type)
{
    const char *digits = (type & SMALL) ? "0123456789abcdefghijklmnopqrstuvwxyz"
                                        : "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    char tmp[36];

    if (type & LEFT) {
        type &= ~ZEROPAD;
    }
    uint32 value = (uint32)num;
    char sign = 0;
    if ((type & SIGN) && num < 0) {
        sign = '-';
        value = 0u - value;
    } else if (type & PLUS) {
        sign = '+';
    } else if (type & SPACE) {
        sign = ' ';
    }

    char *const tmp_end = tmp + sizeof tmp;
    const char *d;
    if (base == 10) {
        d = digits_of<10>(tmp_end, value, digits);
    } else if (base == 16) {
        d = digits_of<16>(tmp_end, value, digits);
    } else {
        d = digits_of<8>(tmp_end, value, digits);
    }
    const int i = (int)(tmp_end - d);
    if (i > precision) {
        precision = i;
    }

    /* What is left of the field after sign, prefix and digits. A negative
     * width leaves nothing, as 0 does; comparing before each subtraction
     * keeps the arithmetic from overflowing, even at the largest precision. */
    const int special = (type & SPECIAL) ? (base == 16 ? 2 : base == 8 ? 1 : 0) : 0;
    const int marks = special + (sign ? 1 : 0);
    size = size > precision ? size - precision : 0;
    size = size > marks ? size - marks : 0;

    if (size == 0 && precision == i && special == 0) {
        /* The common field: nothing but the sign and the digits. */
        if (sign) {
            put(out, sign);
        }
        emit(out, d, (uint32)i);
        return;
    }

    if (!(type & (ZEROPAD | LEFT))) {
        pad(out, ' ', size);
        size = 0;
    }
    if (sign) {
        put(out, sign);
    }
    if (special) {
        put(out, '0');
        if (special == 2) {
            put(out, digits[33]);
        }
    }
    if (!(type & LEFT)) {
        pad(out, (type & ZEROPAD) ? '0' : ' ', size);
        size = 0;
    }
    pad(out, '0', precision - i);
    emit(out, d, (uint32)i);
    pad(out, ' ', size);
}

/* The characters of s, at most max of them; returns how many were taken. */
static uint32 copy(Sink *out, const char *s, uint32 max)
{
    char *p = out->pos;
    const uintptr_t end = out->end;
    uint32 n = 0;
    for (; n < max; n++) {
        const char c = s[n];
        if (c == 0) {
            break;
        }
        if ((uintptr_t)p < end) {
            *p++ = c;
        }
    }
    out->pos = p;
    return n;
}

/* The engine. Writes the text and its terminating zero and returns the
 * characters stored before the zero. The sink's pointer is kept in a local
 * while plain text is copied, the bulk of most formats. */
static int format(char *buf, uintptr_t end, const char *fmt, va_list args)
{
    char *p = buf;
    for (;;) {
        char c = *fmt++;
        /* One test passes most text characters; 0 and '%' sort at or below '%'. */
        if ((unsigned char)c <= '%') {
            if (c == '%') {
                goto conversion;
            }
            if (c == 0) {
                break;
            }
        }
        if ((uintptr_t)p < end) {
            *p++ = c;
        }
        continue;

    conversion:

        /* fmt is past the '%'. Every flag character sorts at or below '0'. */
        int flags = 0;
        while ((c = *fmt) <= '0') {
            if (c == '-') {
                flags |= LEFT;
            } else if (c == '+') {
                flags |= PLUS;
            } else if (c == ' ') {
                flags |= SPACE;
            } else if (c == '#') {
                flags |= SPECIAL;
            } else if (c == '0') {
                flags |= ZEROPAD;
            } else {
                break;
            }
            ++fmt;
        }

        int width = -1;
        if (is_digit(c)) {
            width = digits_at(&fmt);
        } else if (c == '*') {
            ++fmt;
            width = va_arg(args, int);
            if (width < 0) {
                flags |= LEFT;
                width = width == (-2147483647 - 1) ? 2147483647 : -width;
            }
        }

        int precision = -1;
        if (*fmt == '.') {
            ++fmt;
            if (is_digit(*fmt)) {
                precision = digits_at(&fmt);
            } else if (*fmt == '*') {
                ++fmt;
                precision = va_arg(args, int);
            }
            if (precision < 0) {
                precision = 0;
            }
        }

        /* Every integer argument is one 32-bit word: the qualifier changes nothing. */
        c = *fmt;
        if (c == 'h' || c == 'l' || c == 'L') {
            c = *++fmt;
        }
        ++fmt;

        Sink out = {p, end};
        int base = 10;
        switch (c) {
        case 'd':
        case 'i':
            flags |= SIGN;
            break;
        case 'u':
            break;
        case 'x':
            flags |= SMALL;
            base = 16;
            break;
        case 'X':
            base = 16;
            break;
        case 'o':
            base = 8;
            break;
        case 'p':
            if (width == -1) {
                width = 8;
                flags |= ZEROPAD;
            }
            base = 16;
            break;

        case 'c':
            if (!(flags & LEFT)) {
                pad(&out, ' ', width > 1 ? width - 1 : 0);
            }
            put(&out, (char)(unsigned char)va_arg(args, int));
            if (flags & LEFT) {
                pad(&out, ' ', width > 1 ? width - 1 : 0);
            }
            p = out.pos;
            continue;

        case 's': {
            const char *s = va_arg(args, const char *);
            if (s == 0) {
                s = "(null)"; /* as C libraries print it, instead of reading address 0 */
            }
            const uint32 max = precision >= 0 ? (uint32)precision : 0xFFFFFFFFu;
            /* Only a right-adjusted field needs the length before the text. */
            if (width > 0 && !(flags & LEFT)) {
                uint32 len = (uint32)MBX_Str_Length(s);
                if (len > max) {
                    len = max;
                }
                if ((uint32)width > len) {
                    fill(&out, ' ', (uint32)width - len);
                }
            }
            uint32 n = copy(&out, s, max);
            if ((flags & LEFT) && width > 0 && (uint32)width > n) {
                fill(&out, ' ', (uint32)width - n);
            }
            p = out.pos;
            continue;
        }

        case 'n':
            *va_arg(args, int *) = (int)(p - buf);
            continue;

        case 0:
            /* A format ending inside a conversion ends with a '%'. */
            --fmt;
            /* fall through */
        case '%':
            put(&out, '%');
            p = out.pos;
            continue;

        default:
            put(&out, '%');
            put(&out, c);
            p = out.pos;
            continue;
        }
        number(&out, va_arg(args, int), base, width, precision, flags);
        p = out.pos;
    }
    *p = 0;
    return (int)(p - buf);
}

int kprintf(char *buf, const char *fmt, va_list args)
{
    return format(buf, UINTPTR_MAX, fmt, args);
}

/* At most size - 1 characters and the zero; nothing at all when size is 0. */
int MBX_Format(char *buf, uint32 size, const char *fmt, va_list args)
{
    if (size == 0) {
        char none[1];
        return format(none, (uintptr_t)none, fmt, args);
    }
    return format(buf, (uintptr_t)buf + size - 1, fmt, args);
}

int MBX_Print(const char *string, ...)
{
    va_list args;
    va_start(args, string);
    int n = MBX_Format(MBX_Print_Buffer, MBX_PRINT_BUFFER_SIZE, string, args);
    va_end(args);
    return n;
}

/* ---- String helpers: every argument is a zero-terminated string ------------ */

bool MBX_Str_Cmp(const char *cmp1, const char *cmp2)
{
    int i = 0;
    for (; cmp1[i] != 0; i++) {
        if (cmp1[i] != cmp2[i]) {
            return false;
        }
    }
    return cmp2[i] == 0;
}

int MBX_Str_Cpos(const char *dest, char pos)
{
    for (int i = 0; dest[i] != 0; i++) {
        if (dest[i] == pos) {
            return i;
        }
    }
    return -1;
}

/* The end of dest stops each comparison, so nothing past it is read. */
int MBX_Str_Pos(const char *dest, const char *pos)
{
    if (pos[0] == 0) {
        return -1;
    }
    for (int i = 0; dest[i] != 0; i++) {
        int j = 0;
        while (pos[j] != 0 && dest[i + j] == pos[j]) {
            j++;
        }
        if (pos[j] == 0) {
            return i;
        }
    }
    return -1;
}

int MBX_Str_Length(const char *src)
{
    int n = 0;
    while (src[n] != 0) {
        n++;
    }
    return n;
}

} // extern "C"
