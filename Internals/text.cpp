/*
 * Formatted text and the 8-bit string helpers.
 *
 * One formatting engine writes into a sink that knows how many characters
 * it may still store. kprintf gives it an unlimited sink, as outside callers
 * expect: they size their buffer for what they format. The runtime's own
 * callers, which format into fixed buffers, use MBX_Format: the same engine,
 * cut at the buffer's size, so a long line is shortened instead of running
 * over whatever lies after the buffer.
 *
 * On the robot the text between conversions and the plain conversions go
 * through one copy loop written by hand (robot_text), for speed; the host
 * builds run the C that does the same (text, string, number), which the
 * robot uses for every other conversion.
 */
#include "mobex.h"
#include "reset.h"

/* The decimal digits of value, ending just before end; returns where they
 * start. value / 10 by one multiply: the robot's processor has no divide
 * instruction, and a size-optimised build would otherwise call the
 * library's division routine for each digit. */
static inline __attribute__((always_inline)) char *decimal_digits(char *end, uint32 value)
{
    do {
        const uint32 q = (uint32)(((uint64_t)value * 0xCCCCCCCDu) >> 35);
        *--end = (char)('0' + (value - q * 10));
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

/* Conversion flags and the base, handed from the engine to number in its
 * type argument. */
#define ZEROPAD 0x01 /* fill the field with '0' */
#define SIGN    0x02 /* a negative value prints '-' */
#define PLUS    0x04 /* '+' before a non-negative value */
#define SPACE   0x08 /* a blank before a non-negative value */
#define LEFT    0x10 /* left-adjust in the field */
#define SPECIAL 0x20 /* "0" before octal, "0x" or "0X" before hexadecimal */
#define SMALL   0x40 /* lower-case digits */
#define BASE8   0x80 /* octal digits; with neither base flag, decimal */
#define BASE16  0x100

/* The engine's characters go to p while p is below end, and every helper
 * returns the place after what it stored; the terminating zero goes at p
 * when the text is done. kprintf's end is the top of the address space.
 * Passing the place in a register rather than in a structure keeps it out
 * of memory on every call. */

static inline __attribute__((always_inline)) char *put(char *p, uintptr_t end, char c)
{
    if ((uintptr_t)p < end) {
        *p++ = c;
    }
    return p;
}

/* n, or the room that is left if that is less. */
static inline __attribute__((always_inline)) uint32 fit(const char *p, uintptr_t end, uint32 n)
{
    const uintptr_t room = end - (uintptr_t)p;
    return n > room ? (uint32)room : n;
}

/* n copies of c, or as many as still fit. Clamping here also keeps a huge
 * field width from spinning once the buffer is full. */
static char *fill(char *p, uintptr_t end, char c, uint32 n)
{
    n = fit(p, end, n);
#if defined(__arm__)
    /* Four stores a round: the compiler's own unrolling costs twice this. */
    __asm__ volatile(
        ".syntax unified\n"
        "   subs  %[n], %[n], #4\n"
        "   bcc   .Lfill_tail_%=\n"
        ".Lfill_four_%=:\n"
        "   strb  %[c], [%[p]], #1\n"
        "   strb  %[c], [%[p]], #1\n"
        "   strb  %[c], [%[p]], #1\n"
        "   strb  %[c], [%[p]], #1\n"
        "   subs  %[n], %[n], #4\n"
        "   bcs   .Lfill_four_%=\n"
        ".Lfill_tail_%=:\n"
        "   adds  %[n], %[n], #4\n"
        "   beq   .Lfill_done_%=\n"
        ".Lfill_one_%=:\n"
        "   strb  %[c], [%[p]], #1\n"
        "   subs  %[n], %[n], #1\n"
        "   bne   .Lfill_one_%=\n"
        ".Lfill_done_%=:\n"
        ".syntax divided\n"
        : [p] "+r"(p), [n] "+r"(n)
        : [c] "r"(c)
        : "cc", "memory");
#else
    while (n != 0) {
        *p++ = c;
        n--;
    }
#endif
    return p;
}

/* Nothing for n <= 0. */
static inline __attribute__((always_inline)) char *pad(char *p, uintptr_t end, char c, int n)
{
    return n > 0 ? fill(p, end, c, (uint32)n) : p;
}

/* n characters from s, or as many as still fit. */
static char *emit(char *p, uintptr_t end, const char *s, uint32 n)
{
    n = fit(p, end, n);
    while (n != 0) {
        *p++ = *s++;
        n--;
    }
    return p;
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

/* The digits of value in the base of type, ending just before end;
 * returns where they start. */
static inline __attribute__((always_inline)) char *digits(char *end, uint32 value, int type)
{
    if (type & (BASE16 | BASE8)) {
        const char *set = (type & SMALL) ? "0123456789abcdef" : "0123456789ABCDEF";
        const uint32 shift = (type & BASE16) ? 4 : 3;
        const uint32 mask = (1u << shift) - 1;
        do {
            *--end = set[value & mask];
            value >>= shift;
        } while (value != 0);
        return end;
    }
    return decimal_digits(end, value);
}

/* The most digits a word has: eleven in octal. */
#define DIGITS_MAX 12

/* One integer field: blanks, sign, prefix, fill, precision zeros, digits,
 * and the blanks of a left-adjusted field. */
__attribute__((noinline)) static char *number(char *p, uintptr_t end, uint32 value, int type, int size,
                                              int precision)
{
    char sign = 0;
    if ((type & SIGN) && (int)value < 0) {
        sign = '-';
        value = 0u - value;
    } else if (type & PLUS) {
        sign = '+';
    } else if (type & SPACE) {
        sign = ' ';
    }
    char tmp[DIGITS_MAX];
    char *const tmp_end = tmp + sizeof tmp;
    const char *d = digits(tmp_end, value, type);
    const uint32 n = (uint32)(tmp_end - d);
    const uint32 special = (type & SPECIAL) ? ((type & BASE16) ? 2 : (type & BASE8) ? 1 : 0) : 0;

    /* The precision's zeros, then what is left of the field. Unsigned: a
     * width and a precision up to the largest int, with the marks, still
     * fit; a negative width leaves nothing, as 0 does. */
    uint32 zeros = precision > (int)n ? (uint32)precision - n : 0;
    const uint32 used = n + zeros + special + (sign ? 1 : 0);
    uint32 blanks = size > 0 && (uint32)size > used ? (uint32)size - used : 0;
    if (!(type & LEFT)) {
        if (type & ZEROPAD) {
            zeros += blanks;
        } else if (blanks != 0) {
            p = fill(p, end, ' ', blanks);
        }
        blanks = 0;
    }
    if (sign) {
        p = put(p, end, sign);
    }
    if (special) {
        p = put(p, end, '0');
        if (special == 2) {
            p = put(p, end, (type & SMALL) ? 'x' : 'X');
        }
    }
    if (zeros != 0) {
        p = fill(p, end, '0', zeros);
    }
    p = emit(p, end, d, n);
    return blanks != 0 ? fill(p, end, ' ', blanks) : p;
}

/* The characters of s, at most max of them; returns how many were taken. */
static uint32 copy(char **place, uintptr_t end, const char *s, uint32 max)
{
    char *p = *place;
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
    *place = p;
    return n;
}

/* Copies plain text up to the next '%' or the end of the format; returns
 * the new place, and leaves in *stop the character that ended the text
 * ('%' or 0), with *fmt just past it. */
static inline __attribute__((always_inline)) char *text(char *p, uintptr_t end, const char **fmt, uint32 *stop)
{
    const char *f = *fmt;
    uint32 c;
    for (;;) {
        c = (unsigned char)*f++;
        /* One test passes most text characters; 0 and '%' sort at or below '%'. */
        if (c <= '%' && (c == '%' || c == 0)) {
            break;
        }
        if ((uintptr_t)p < end) {
            *p++ = (char)c;
        }
    }
    *fmt = f;
    *stop = c;
    return p;
}

#if defined(__arm__)
/* On the robot, text and the plain conversions (%d, %u, %x, %X and %s with
 * no flags, width or precision, the bulk of every log line), written by
 * hand: the compiler turns the exits of an unrolled copy loop into
 * corrections on every character, and keeps little of the engine in
 * registers. Does what text() and the engine's C code do for them; stops
 * at the end of the format (*stop 0) or at any other conversion (*stop '%',
 * *fmt at the character after the '%'), for the C code to go on.
 *
 * Text and strings go in blocks of eight characters while eight more fit,
 * with one room test a block, so a character costs a load, a test and a
 * store (a text character at or below '%', a blank say, two more); near the
 * end of a bounded sink, one at a time. Digits go to tmp, least significant
 * first, then as many as fit to the sink. */
static inline __attribute__((always_inline)) char *robot_text(char *p, uintptr_t end, const char **fmt,
                                                              va_list *args, uint32 *stop)
{
    static_assert(sizeof(va_list) == sizeof(char *), "the argument pointer is all of a va_list");
    const char *f = *fmt;
    char *ap;
    __builtin_memcpy(&ap, args, sizeof ap);
    char tmp[DIGITS_MAX];
    uint32 c, t, v, h, q;
#define TEXT_CHAR(k)                                   \
    "   ldrb  %[c], [%[f]], #1\n"                      \
    "   cmp   %[c], #37\n"                             \
    "   bls   .Ltext_low" #k "_%=\n"                   \
    ".Ltext_put" #k "_%=:\n"                           \
    "   strb  %[c], [%[p]], #1\n"
#define TEXT_LOW(k)                                    \
    ".Ltext_low" #k "_%=:\n"                           \
    "   cmpne %[c], #0\n"                              \
    "   bne   .Ltext_put" #k "_%=\n"                   \
    "   b     .Lstop_%=\n"
#define STRING_CHAR                                    \
    "   ldrb  %[t], [%[v]], #1\n"                      \
    "   cmp   %[t], #0\n"                              \
    "   beq   .Ltext_block_%=\n"                       \
    "   strb  %[t], [%[p]], #1\n"
    __asm__ volatile(
        ".syntax unified\n"
        ".Ltext_block_%=:\n"
        "   sub   %[t], %[end], %[p]\n"
        "   cmp   %[t], #16\n"
        "   bcc   .Ltext_tail_%=\n"
        TEXT_CHAR(0) TEXT_CHAR(1) TEXT_CHAR(2) TEXT_CHAR(3)
        TEXT_CHAR(4) TEXT_CHAR(5) TEXT_CHAR(6) TEXT_CHAR(7)
        TEXT_CHAR(8) TEXT_CHAR(9) TEXT_CHAR(10) TEXT_CHAR(11)
        TEXT_CHAR(12) TEXT_CHAR(13) TEXT_CHAR(14) TEXT_CHAR(15)
        "   b     .Ltext_block_%=\n"
        TEXT_LOW(0) TEXT_LOW(1) TEXT_LOW(2) TEXT_LOW(3)
        TEXT_LOW(4) TEXT_LOW(5) TEXT_LOW(6) TEXT_LOW(7)
        TEXT_LOW(8) TEXT_LOW(9) TEXT_LOW(10) TEXT_LOW(11)
        TEXT_LOW(12) TEXT_LOW(13) TEXT_LOW(14) TEXT_LOW(15)
        ".Ltext_tail_%=:\n"
        "   ldrb  %[c], [%[f]], #1\n"
        "   cmp   %[c], #37\n"
        "   bhi   .Ltext_tail_put_%=\n"
        "   cmpne %[c], #0\n"
        "   beq   .Lstop_%=\n"
        ".Ltext_tail_put_%=:\n"
        "   cmp   %[p], %[end]\n"
        "   strbcc %[c], [%[p]], #1\n"
        "   b     .Ltext_tail_%=\n"

        /* '%' or the end. The byte after a '%' is at most the format's zero. */
        ".Lstop_%=:\n"
        "   cmp   %[c], #0\n"
        "   beq   .Ldone_%=\n"
        "   ldrb  %[t], [%[f]], #1\n"
        "   cmp   %[t], #100\n" /* d */
        "   beq   .Lsigned_%=\n"
        "   cmp   %[t], #88\n" /* below X: flags, a width, a precision, '%' or the end */
        "   bcc   .Lother_%=\n"
        "   cmp   %[t], #115\n" /* s */
        "   beq   .Lstring_%=\n"
        "   cmp   %[t], #117\n" /* u */
        "   beq   .Lunsigned_%=\n"
        "   cmp   %[t], #120\n" /* x: after '9' come the letters from 'a' */
        "   moveq %[h], #39\n"
        "   beq   .Lhex_%=\n"
        "   cmp   %[t], #88\n" /* X: from 'A' */
        "   moveq %[h], #7\n"
        "   beq   .Lhex_%=\n"
        ".Lother_%=:\n"
        "   sub   %[f], %[f], #1\n"
        "   b     .Ldone_%=\n"

        ".Lsigned_%=:\n"
        "   ldr   %[v], [%[ap]], #4\n"
        "   cmp   %[v], #0\n"
        "   bge   .Ldecimal_%=\n"
        "   rsb   %[v], %[v], #0\n"
        "   mov   %[t], #45\n" /* - */
        "   cmp   %[p], %[end]\n"
        "   strbcc %[t], [%[p]], #1\n"
        "   b     .Ldecimal_%=\n"
        ".Lunsigned_%=:\n"
        "   ldr   %[v], [%[ap]], #4\n"
        ".Ldecimal_%=:\n"
        "   mov   %[q], %[tmp_end]\n"
        ".Ldecimal_digit_%=:\n" /* v / 10 by one multiply: there is no divide instruction */
        "   umull %[t], %[h], %[v], %[tenth]\n"
        "   lsr   %[h], %[h], #3\n"
        "   add   %[t], %[h], %[h], lsl #2\n"
        "   sub   %[t], %[v], %[t], lsl #1\n"
        "   add   %[t], %[t], #48\n"
        "   strb  %[t], [%[q], #-1]!\n"
        "   movs  %[v], %[h]\n"
        "   bne   .Ldecimal_digit_%=\n"
        /* The digits from q to tmp_end, or as many as fit. */
        ".Ldigits_%=:\n"
        "   sub   %[t], %[end], %[p]\n"
        "   sub   %[v], %[tmp_end], %[q]\n"
        "   cmp   %[v], %[t]\n"
        "   movhi %[v], %[t]\n"
        "   cmp   %[v], #0\n"
        "   beq   .Ltext_block_%=\n"
        ".Ldigits_copy_%=:\n"
        "   ldrb  %[t], [%[q]], #1\n"
        "   strb  %[t], [%[p]], #1\n"
        "   subs  %[v], %[v], #1\n"
        "   bne   .Ldigits_copy_%=\n"
        "   b     .Ltext_block_%=\n"
        ".Lhex_%=:\n"
        "   ldr   %[v], [%[ap]], #4\n"
        "   mov   %[q], %[tmp_end]\n"
        ".Lhex_digit_%=:\n"
        "   and   %[t], %[v], #15\n"
        "   add   %[t], %[t], #48\n"
        "   cmp   %[t], #57\n"
        "   addhi %[t], %[t], %[h]\n"
        "   strb  %[t], [%[q], #-1]!\n"
        "   lsrs  %[v], %[v], #4\n"
        "   bne   .Lhex_digit_%=\n"
        "   b     .Ldigits_%=\n"

        ".Lstring_%=:\n"
        "   ldr   %[v], [%[ap]], #4\n"
        "   cmp   %[v], #0\n"
        "   beq   .Lnull_%=\n"
        ".Lstring_block_%=:\n"
        "   sub   %[t], %[end], %[p]\n"
        "   cmp   %[t], #8\n"
        "   bcc   .Lstring_tail_%=\n"
        STRING_CHAR STRING_CHAR STRING_CHAR STRING_CHAR
        STRING_CHAR STRING_CHAR STRING_CHAR STRING_CHAR
        "   b     .Lstring_block_%=\n"
        ".Lstring_tail_%=:\n"
        "   cmp   %[p], %[end]\n"
        "   bcs   .Ltext_block_%=\n"
        STRING_CHAR
        "   b     .Lstring_tail_%=\n"
        /* A null string: the C code prints it. */
        ".Lnull_%=:\n"
        "   sub   %[ap], %[ap], #4\n"
        "   sub   %[f], %[f], #1\n"
        ".Ldone_%=:\n"
        ".syntax divided\n"
        : [c] "=&r"(c), [t] "=&r"(t), [v] "=&r"(v), [h] "=&r"(h), [q] "=&r"(q), [p] "+r"(p), [f] "+r"(f),
          [ap] "+r"(ap)
        : [end] "r"(end), [tmp_end] "r"(tmp + sizeof tmp), [tenth] "r"(0xCCCCCCCDu)
        : "cc", "memory");
#undef TEXT_CHAR
#undef TEXT_LOW
#undef STRING_CHAR
    __builtin_memcpy(args, &ap, sizeof ap);
    *fmt = f;
    *stop = c;
    return p;
}
#endif

/* Copies the zero-terminated s, or as much of it as fits; returns the new
 * place. */
static inline __attribute__((always_inline)) char *string(char *p, uintptr_t end, const char *s)
{
    while ((uintptr_t)p < end && *s != 0) {
        *p++ = *s++;
    }
    return p;
}

/* The engine. Writes the text and its terminating zero and returns the
 * characters stored before the zero. A conversion with no flags, width or
 * precision, the common one, takes a shorter way than the others. */
static int format(char *buf, uintptr_t end, const char *fmt, va_list args)
{
    char *p = buf;
    for (;;) {
        uint32 stop;
#if defined(__arm__)
        p = robot_text(p, end, &fmt, &args, &stop);
#else
        p = text(p, end, &fmt, &stop);
#endif
        if (stop == 0) {
            break;
        }

        /* fmt is past the '%'. Every character of flags, width and
         * precision sorts at or below '9'; a letter is the conversion. */
        int flags = 0;
        int width = -1;
        int precision = -1;
        char c = *fmt++;
        if ((unsigned char)c <= '9') {
            --fmt;
            /* Every flag character sorts at or below '0'. */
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

            /* One digit, the common width, needs no call. */
            if (is_digit(c)) {
                width = is_digit(fmt[1]) ? digits_at(&fmt) : *fmt++ - '0';
            } else if (c == '*') {
                ++fmt;
                width = va_arg(args, int);
                if (width < 0) {
                    flags |= LEFT;
                    width = width == (-2147483647 - 1) ? 2147483647 : -width;
                }
            }

            if (*fmt == '.') {
                ++fmt;
                if (is_digit(*fmt)) {
                    precision = is_digit(fmt[1]) ? digits_at(&fmt) : *fmt++ - '0';
                } else if (*fmt == '*') {
                    ++fmt;
                    precision = va_arg(args, int);
                }
                if (precision < 0) {
                    precision = 0;
                }
            }
            c = *fmt++;
        }

        /* Every integer argument is one 32-bit word: a qualifier, one at
         * most, changes nothing. */
        bool qualified = false;
    conversion:
        switch (c) {
        case 'h':
        case 'l':
        case 'L':
            if (!qualified) {
                qualified = true;
                c = *fmt++;
                goto conversion;
            }
            goto unknown;

        case 'd':
        case 'i':
            flags |= SIGN;
            break;
        case 'u':
            break;
        case 'x':
            flags |= SMALL | BASE16;
            break;
        case 'X':
            flags |= BASE16;
            break;
        case 'o':
            flags |= BASE8;
            break;
        case 'p':
            if (width == -1) {
                width = 8;
                flags |= ZEROPAD;
            }
            flags |= BASE16;
            break;

        case 'c':
            if (!(flags & LEFT)) {
                p = pad(p, end, ' ', width > 1 ? width - 1 : 0);
            }
            p = put(p, end, (char)(unsigned char)va_arg(args, int));
            if (flags & LEFT) {
                p = pad(p, end, ' ', width > 1 ? width - 1 : 0);
            }
            continue;

        case 's': {
            const char *s = va_arg(args, const char *);
            if (s == 0) {
                s = "(null)"; /* as C libraries print it, instead of reading address 0 */
            }
            /* Only a right-adjusted field needs the length before the text. */
            if (width > 0 && !(flags & LEFT)) {
                uint32 len = (uint32)MBX_Str_Length(s);
                if (precision >= 0 && len > (uint32)precision) {
                    len = (uint32)precision;
                }
                if ((uint32)width > len) {
                    p = fill(p, end, ' ', (uint32)width - len);
                }
            }
            uint32 n;
            if (precision < 0) {
                char *const start = p;
                p = string(p, end, s);
                n = (uint32)(p - start); /* short of the length only when nothing more fits */
            } else {
                n = copy(&p, end, s, (uint32)precision);
            }
            if ((flags & LEFT) && width > 0 && (uint32)width > n) {
                p = fill(p, end, ' ', (uint32)width - n);
            }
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
            p = put(p, end, '%');
            continue;

        default:
        unknown:
            p = put(p, end, '%');
            p = put(p, end, c);
            continue;
        }

        p = number(p, end, (uint32)va_arg(args, int), flags, width, precision);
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
