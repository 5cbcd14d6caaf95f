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

/* Digits of value in base B, least significant first; returns their count.
 * The base is a constant so that no division routine is called per digit. */
template <uint32 B> static int digits_of(char *tmp, uint32 value, const char *digits)
{
    int i = 0;
    do {
        uint32 q = value / B;
        tmp[i++] = digits[value - q * B];
        value = q;
    } while (value != 0);
    return i;
}

/* value / 10 for every 32-bit value, by one multiply: the robot's processor
 * has no divide instruction, and a size-optimised build would otherwise
 * call the library's division routine for each digit. */
template <> int digits_of<10>(char *tmp, uint32 value, const char *digits)
{
    int i = 0;
    do {
        uint32 q = (uint32)(((uint64_t)value * 0xCCCCCCCDu) >> 35);
        tmp[i++] = digits[value - q * 10];
        value = q;
    } while (value != 0);
    return i;
}

extern "C" {

char MBX_Print_Buffer[MBX_PRINT_BUFFER_SIZE];

/* Conversion flags, handed from the engine to number in its type argument. */
#define ZEROPAD 0x01 /* fill the field with '0' */
#define SIGN    0x02 /* a negative value prints '-' */
#define PLUS    0x04 /* '+' before a non-negative value */
#define SPACE   0x08 /* a blank before a non-negative value */
#define LEFT    0x10 /* left-adjust in the field */
#define SPECIAL 0x20 /* "0" before octal, "0x" or "0X" before hexadecimal */
#define SMALL   0x40 /* lower-case digits */

/* Where the engine's characters go: buf[len] is the next place, and at most
 * room more characters may be stored there. The zero is written after. */
struct Sink {
    char *buf;
    uint32 len;
    uint32 room;
};

static inline void put(Sink *out, char c)
{
    if (out->room != 0) {
        out->buf[out->len++] = c;
        out->room--;
    }
}

/* n copies of c, or as many as still fit; nothing for n <= 0. Clamping here
 * also keeps a huge field width from spinning once the buffer is full. */
static void pad(Sink *out, char c, int n)
{
    uint32 k = n > 0 ? (uint32)n : 0;
    if (k > out->room) {
        k = out->room;
    }
    char *p = out->buf + out->len;
    out->len += k;
    out->room -= k;
    while (k != 0) {
        *p++ = c;
        k--;
    }
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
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

/* One integer field: sign, prefix, fill, precision zeros, digits, and the
 * blanks of a left-adjusted field. Bases 8, 10 and 16. */
__attribute__((noinline)) static void number(Sink *out, int num, int base, int size, int precision, int type)
{
    const char *digits = (type & SMALL) ? "0123456789abcdefghijklmnopqrstuvwxyz"
                                        : "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    char tmp[36];

    if (type & LEFT) {
        type &= ~ZEROPAD;
    }
    /* A negative width pads nothing, as 0 does; starting from 0 keeps the
     * arithmetic below from overflowing. */
    if (size < 0) {
        size = 0;
    }
    const char fill = (type & ZEROPAD) ? '0' : ' ';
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
    if (sign) {
        size--;
    }
    if (type & SPECIAL) {
        if (base == 16) {
            size -= 2;
        } else if (base == 8) {
            size--;
        }
    }

    int i;
    if (base == 10) {
        i = digits_of<10>(tmp, value, digits);
    } else if (base == 16) {
        i = digits_of<16>(tmp, value, digits);
    } else {
        i = digits_of<8>(tmp, value, digits);
    }
    if (i > precision) {
        precision = i;
    }
    size = size > precision ? size - precision : 0;

    if (!(type & (ZEROPAD | LEFT))) {
        pad(out, ' ', size);
        size = 0;
    }
    if (sign) {
        put(out, sign);
    }
    if (type & SPECIAL) {
        if (base == 8) {
            put(out, '0');
        } else if (base == 16) {
            put(out, '0');
            put(out, digits[33]);
        }
    }
    if (!(type & LEFT)) {
        pad(out, fill, size);
        size = 0;
    }
    pad(out, '0', precision - i);
    while (i > 0) {
        put(out, tmp[--i]);
    }
    pad(out, ' ', size);
}

/* The engine. Writes the text and its terminating zero (when there is room
 * for it) and returns the characters stored before the zero. */
static int format(Sink *out, const char *fmt, va_list args)
{
    for (; *fmt; ++fmt) {
        if (*fmt != '%') {
            put(out, *fmt);
            continue;
        }

        int flags = 0;
        for (;;) {
            ++fmt;
            if (*fmt == '-') {
                flags |= LEFT;
            } else if (*fmt == '+') {
                flags |= PLUS;
            } else if (*fmt == ' ') {
                flags |= SPACE;
            } else if (*fmt == '#') {
                flags |= SPECIAL;
            } else if (*fmt == '0') {
                flags |= ZEROPAD;
            } else {
                break;
            }
        }

        int width = -1;
        if (is_digit(*fmt)) {
            width = skip_atoi(&fmt);
        } else if (*fmt == '*') {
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
                precision = skip_atoi(&fmt);
            } else if (*fmt == '*') {
                ++fmt;
                precision = va_arg(args, int);
            }
            if (precision < 0) {
                precision = 0;
            }
        }

        /* Every integer argument is one 32-bit word: the qualifier changes nothing. */
        if (*fmt == 'h' || *fmt == 'l' || *fmt == 'L') {
            ++fmt;
        }

        int base = 10;
        switch (*fmt) {
        case 'c':
            if (!(flags & LEFT)) {
                pad(out, ' ', width > 1 ? width - 1 : 0);
            }
            put(out, (char)(unsigned char)va_arg(args, int));
            if (flags & LEFT) {
                pad(out, ' ', width > 1 ? width - 1 : 0);
            }
            continue;

        case 's': {
            const char *s = va_arg(args, const char *);
            int len = MBX_Str_Length(s);
            if (precision >= 0 && len > precision) {
                len = precision;
            }
            if (!(flags & LEFT)) {
                pad(out, ' ', width > len ? width - len : 0);
            }
            for (int k = 0; k < len; k++) {
                put(out, s[k]);
            }
            if (flags & LEFT) {
                pad(out, ' ', width > len ? width - len : 0);
            }
            continue;
        }

        case 'p':
            if (width == -1) {
                width = 8;
                flags |= ZEROPAD;
            }
            base = 16;
            break;

        case 'n':
            *va_arg(args, int *) = (int)out->len;
            continue;

        case 'o':
            base = 8;
            break;
        case 'x':
            flags |= SMALL;
            base = 16;
            break;
        case 'X':
            base = 16;
            break;
        case 'd':
        case 'i':
            flags |= SIGN;
            break;
        case 'u':
            break;

        case '%':
            put(out, '%');
            continue;

        case 0:
            /* A format ending inside a specification ends with a '%'. */
            put(out, '%');
            --fmt;
            continue;

        default:
            put(out, '%');
            put(out, *fmt);
            continue;
        }
        number(out, va_arg(args, int), base, width, precision, flags);
    }
    out->buf[out->len] = 0;
    return (int)out->len;
}

int kprintf(char *buf, const char *fmt, va_list args)
{
    Sink out = {buf, 0, 0xFFFFFFFFu};
    return format(&out, fmt, args);
}

/* At most size - 1 characters and the zero; nothing at all when size is 0. */
int MBX_Format(char *buf, uint32 size, const char *fmt, va_list args)
{
    if (size == 0) {
        char none[1];
        Sink out = {none, 0, 0};
        return format(&out, fmt, args);
    }
    Sink out = {buf, 0, size - 1};
    return format(&out, fmt, args);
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

int MBX_Str_Cpos(char *dest, char pos)
{
    for (int i = 0; dest[i] != 0; i++) {
        if (dest[i] == pos) {
            return i;
        }
    }
    return -1;
}

/* The end of dest stops each comparison, so nothing past it is read. */
int MBX_Str_Pos(const char *dest, char *pos)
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
