/*
 * The C library's memory and string routines, over the runtime's own where
 * it has them. Each is a routine of its own section, so an image carries
 * only those it calls. The compiler also calls memcpy, memmove and memset
 * for structure copies and zeroing.
 */
#include <string.h>

#include "mobex.h"

extern "C" {

void *memcpy(void *dest, const void *src, size_t n)
{
    MBX_Memory_Copy(dest, src, n);
    return dest;
}

void *memmove(void *dest, const void *src, size_t n)
{
    unsigned char *d = static_cast<unsigned char *>(dest);
    const unsigned char *s = static_cast<const unsigned char *>(src);
    if (d <= s || d >= s + n) {
        MBX_Memory_Copy(dest, src, n); /* ascending is safe here */
    } else {
        while (n--) {
            d[n] = s[n];
        }
    }
    return dest;
}

void *memset(void *dest, int c, size_t n)
{
    MBX_Memory_Set(dest, (uint32)c, n);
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
