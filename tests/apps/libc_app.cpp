// A test application that links the C library's routines, so that the
// simulator tests can call each by name. Libc_Area is their scratch memory.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "stdh.h"

extern "C" {

char Libc_Area[4096];

// POSIX, not ISO C: the strict headers leave it out.
size_t strnlen(const char *s, size_t max);

// Taking their addresses keeps every routine in the image.
typedef void (*Routine)(void);
const Routine Libc_Routines[] = {
    (Routine)memcpy,  (Routine)memmove, (Routine)memset,  (Routine)memcmp,  (Routine)memchr,
    (Routine)strlen,  (Routine)strnlen, (Routine)strcmp,  (Routine)strncmp, (Routine)strcpy,
    (Routine)strncpy, (Routine)strcat,  (Routine)strncat, (Routine)strchr,  (Routine)strrchr,
    (Routine)strstr,  (Routine)snprintf, (Routine)vsnprintf, (Routine)strtol, (Routine)strtoul,
    (Routine)atoi,    (Routine)(int (*)(int))abs, (Routine)(long (*)(long))labs,
};
volatile unsigned Libc_Kept;

void Start(void)
{
    Libc_Kept = (unsigned)(uintptr_t)Libc_Routines[Libc_Kept] + (unsigned)(uintptr_t)Libc_Area;
}

bool Run(void)
{
    return false;
}

void End(void)
{
}

} // extern "C"
