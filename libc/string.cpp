/*
 * The C library's memory and string routines, over the runtime's own where
 * it has them. Each is a routine of its own section, so an image carries
 * only those it calls. The compiler also calls memcpy, memmove and memset
 * for structure copies and zeroing.
 */
#include <stdint.h>
#include <string.h>

#include "mobex.h"

/* Words, not bytes: an ARM926 stores a word in the time of a byte, and the
 * emulator too. Each routine goes byte by byte to a word boundary of the
 * destination, moves whole words (four at a time while it can: the
 * compiler makes them one load-multiple and one store-multiple), then the
 * last bytes. A source on another boundary is read as aligned words and
 * shifted into place, so no access is ever unaligned. The runtime's
 * MBX_Memory_* keep their one-unit loops, as the system defines them. */
typedef uint32_t __attribute__((may_alias)) word;

namespace {

/* Below this many bytes the words do not pay for the alignment. */
const size_t kFewBytes = 8;

void copy_up(unsigned char *d, const unsigned char *s, size_t n)
{
    if (n >= kFewBytes) {
        for (; (uintptr_t)d & 3; n--) {
            *d++ = *s++;
        }
        word *dw = (word *)d;
        const unsigned k = (uintptr_t)s & 3;
        if (k == 0) {
            const word *sw = (const word *)s;
            for (; n >= 16; n -= 16, dw += 4, sw += 4) {
                const uint32_t a = sw[0], b = sw[1], c = sw[2], e = sw[3];
                dw[0] = a;
                dw[1] = b;
                dw[2] = c;
                dw[3] = e;
            }
            for (; n >= 4; n -= 4) {
                *dw++ = *sw++;
            }
            s = (const unsigned char *)sw;
        } else {
            /* Little-endian: the low bytes of a word come first. */
            const unsigned lo = 8 * k, hi = 32 - lo;
            const word *sw = (const word *)(s - k);
            uint32_t cur = *sw++;
            for (; n >= 4; n -= 4) {
                const uint32_t next = *sw++;
                *dw++ = (cur >> lo) | (next << hi);
                cur = next;
            }
            s = (const unsigned char *)sw - 4 + k;
        }
        d = (unsigned char *)dw;
    }
    for (; n; n--) {
        *d++ = *s++;
    }
}

/* The same from the end down, for a destination above an overlapping source. */
void copy_down(unsigned char *d, const unsigned char *s, size_t n)
{
    d += n;
    s += n;
    if (n >= kFewBytes) {
        for (; (uintptr_t)d & 3; n--) {
            *--d = *--s;
        }
        word *dw = (word *)d;
        const unsigned k = (uintptr_t)s & 3;
        if (k == 0) {
            const word *sw = (const word *)s;
            for (; n >= 16; n -= 16) {
                dw -= 4;
                sw -= 4;
                const uint32_t a = sw[0], b = sw[1], c = sw[2], e = sw[3];
                dw[3] = e;
                dw[2] = c;
                dw[1] = b;
                dw[0] = a;
            }
            for (; n >= 4; n -= 4) {
                *--dw = *--sw;
            }
            s = (const unsigned char *)sw;
        } else {
            const unsigned lo = 8 * k, hi = 32 - lo;
            const word *sw = (const word *)(s - k);
            uint32_t cur = *sw;
            for (; n >= 4; n -= 4) {
                const uint32_t prev = *--sw;
                *--dw = (prev >> lo) | (cur << hi);
                cur = prev;
            }
            s = (const unsigned char *)sw + k;
        }
        d = (unsigned char *)dw;
    }
    for (; n; n--) {
        *--d = *--s;
    }
}

} // namespace

extern "C" {

void *memcpy(void *dest, const void *src, size_t n)
{
    copy_up(static_cast<unsigned char *>(dest), static_cast<const unsigned char *>(src), n);
    return dest;
}

void *memmove(void *dest, const void *src, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(dest);
    const unsigned char *s = static_cast<const unsigned char *>(src);
    if (d <= s || d >= s + n) {
        copy_up(d, s, n); /* ascending is safe here */
    } else {
        copy_down(d, s, n);
    }
    return dest;
}

void *memset(void *dest, int c, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(dest);
    const unsigned char b = (unsigned char)c;
    if (n >= kFewBytes) {
        for (; (uintptr_t)d & 3; n--) {
            *d++ = b;
        }
        const uint32_t w = b * 0x01010101u;
        word *dw = (word *)d;
        for (; n >= 16; n -= 16, dw += 4) {
            dw[0] = w;
            dw[1] = w;
            dw[2] = w;
            dw[3] = w;
        }
        for (; n >= 4; n -= 4) {
            *dw++ = w;
        }
        d = (unsigned char *)dw;
    }
    for (; n; n--) {
        *d++ = b;
    }
    return dest;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    for (; n; n--, x++, y++) {
        if (*x != *y) {
            return *x - *y;
        }
    }
    return 0;
}

void *memchr(const void *s, int c, size_t n)
{
    const unsigned char *p = static_cast<const unsigned char *>(s);
    for (; n; n--, p++) {
        if (*p == (unsigned char)c) {
            return const_cast<unsigned char *>(p);
        }
    }
    return 0;
}

size_t strlen(const char *s)
{
    return (size_t)MBX_Str_Length(s);
}

size_t strnlen(const char *s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n] != 0) {
        n++;
    }
    return n;
}

/* Compared as unsigned char, as the C library does. */
int strcmp(const char *a, const char *b)
{
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    while (*x != 0 && *x == *y) {
        x++;
        y++;
    }
    return *x - *y;
}

int strncmp(const char *a, const char *b, size_t n)
{
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    for (; n; n--, x++, y++) {
        if (*x != *y || *x == 0) {
            return *x - *y;
        }
    }
    return 0;
}

char *strcpy(char *dest, const char *src)
{
    char *d = dest;
    while ((*d++ = *src++) != 0) {
    }
    return dest;
}

/* As the C library: fills the rest of n with zeros, and leaves dest
 * unterminated when src has n characters or more. */
char *strncpy(char *dest, const char *src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i] != 0; i++) {
        dest[i] = src[i];
    }
    MBX_Memory_Set(dest + i, 0, n - i);
    return dest;
}

char *strcat(char *dest, const char *src)
{
    strcpy(dest + strlen(dest), src);
    return dest;
}

/* At most n characters of src, always terminated. */
char *strncat(char *dest, const char *src, size_t n)
{
    char *d = dest + strlen(dest);
    while (n-- && *src != 0) {
        *d++ = *src++;
    }
    *d = 0;
    return dest;
}

/* The terminating zero counts as part of s: strchr(s, 0) finds the end. */
char *strchr(const char *s, int c)
{
    for (;; s++) {
        if (*s == (char)c) {
            return const_cast<char *>(s);
        }
        if (*s == 0) {
            return 0;
        }
    }
}

char *strrchr(const char *s, int c)
{
    const char *found = 0;
    for (;; s++) {
        if (*s == (char)c) {
            found = s;
        }
        if (*s == 0) {
            return const_cast<char *>(found);
        }
    }
}

char *strstr(const char *haystack, const char *needle)
{
    if (*needle == 0) {
        return const_cast<char *>(haystack);
    }
    const int at = MBX_Str_Pos(haystack, needle);
    return at < 0 ? 0 : const_cast<char *>(haystack + at);
}

} // extern "C"
