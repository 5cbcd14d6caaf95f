/*
 * snprintf and vsnprintf over the runtime's bounded formatter: the same
 * conversions as every formatting call of the runtime (%d %i %u %x %X %o %p
 * %c %s %n %%, flags - + space # 0, width and precision, * for either; h, l
 * and L change nothing, every integer being 32 bits; no floating point).
 * As in C, the result is the length of the whole text, even when only part
 * of it fit: a result of size or more means the text was cut.
 */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "mobex.h"

namespace {

/* A field of width (or precision; -1 for none) holding text characters. */
uint64_t at_least(int64_t width, uint64_t text)
{
    return width > 0 && (uint64_t)width > text ? (uint64_t)width : text;
}

uint32 digit_count(uint32 value, uint32 base)
{
    uint32 n = 1;
    while (value >= base) {
        value /= base;
        n++;
    }
    return n;
}

/* How long the formatter's text for fmt is, read the way it reads it. Only
 * needed when the text filled the buffer, to tell how much was cut. */
uint64_t text_length(const char *fmt, va_list args)
{
    uint64_t total = 0;
    for (;;) {
        char c = *fmt++;
        if (c == 0) {
            return total;
        }
        if (c != '%') {
            total++;
            continue;
        }
        bool sign_mark = false, special = false;
        while ((c = *fmt) == '-' || c == '+' || c == ' ' || c == '#' || c == '0') {
            sign_mark |= c == '+' || c == ' ';
            special |= c == '#';
            fmt++;
        }
        int64_t width = -1;
        if (c >= '0' && c <= '9') {
            uint32 w = 0; /* wraps as the formatter's reading does */
            while (*fmt >= '0' && *fmt <= '9') {
                w = w * 10 + (uint32)(*fmt++ - '0');
            }
            width = (int32_t)w;
        } else if (c == '*') {
            fmt++;
            width = va_arg(args, int);
            if (width < 0) { /* left-adjusted: the same length */
                width = -width > INT32_MAX ? INT32_MAX : -width;
            }
        }
        int64_t precision = -1;
        if (*fmt == '.') {
            fmt++;
            if (*fmt >= '0' && *fmt <= '9') {
                uint32 p = 0;
                while (*fmt >= '0' && *fmt <= '9') {
                    p = p * 10 + (uint32)(*fmt++ - '0');
                }
                precision = (int32_t)p;
            } else if (*fmt == '*') {
                fmt++;
                precision = va_arg(args, int);
            }
            if (precision < 0) {
                precision = 0;
            }
        }
        c = *fmt;
        if (c == 'h' || c == 'l' || c == 'L') {
            c = *++fmt;
        }
        fmt++;
        uint32 base = 10;
        bool is_signed = false;
        switch (c) {
        case 'd':
        case 'i':
            is_signed = true;
            break;
        case 'u':
            break;
        case 'x':
        case 'X':
            base = 16;
            break;
        case 'o':
            base = 8;
            break;
        case 'p':
            if (width == -1) {
                width = 8;
            }
            base = 16;
            break;
        case 'c':
            (void)va_arg(args, int);
            total += at_least(width, 1);
            continue;
        case 's': {
            const char *s = va_arg(args, const char *);
            if (s == 0) {
                s = "(null)";
            }
            const uint32 max = precision >= 0 ? (uint32)precision : 0xFFFFFFFFu;
            uint32 n = 0;
            while (n < max && s[n] != 0) {
                n++;
            }
            total += at_least(width, n);
            continue;
        }
        case 'n':
            (void)va_arg(args, int *);
            continue;
        case 0:
            return total + 1; /* a format ending inside a conversion ends with '%' */
        case '%':
            total++;
            continue;
        default:
            total += 2;
            continue;
        }
        const int num = va_arg(args, int);
        const bool negative = is_signed && num < 0;
        const uint32 value = negative ? 0u - (uint32)num : (uint32)num;
        const uint64_t digits = at_least(precision, digit_count(value, base));
        const uint64_t marks = (negative || sign_mark ? 1 : 0) + (special ? (base == 16 ? 2 : base == 8 ? 1 : 0) : 0);
        total += at_least(width, marks + digits);
    }
}

} // namespace

extern "C" {

int vsnprintf(char *buf, size_t size, const char *fmt, va_list args)
{
    va_list again;
    va_copy(again, args);
    const uint32 room = (uint32)size;
    int n = MBX_Format(buf, room, fmt, args);
    /* Below size - 1 characters nothing was cut. */
    if (room == 0 || (uint32)n >= room - 1) {
        const uint64_t whole = text_length(fmt, again);
        n = whole > INT32_MAX ? -1 : (int)whole;
    }
    va_end(again);
    return n;
}

int snprintf(char *buf, size_t size, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = vsnprintf(buf, size, fmt, args);
    va_end(args);
    return n;
}

} // extern "C"
