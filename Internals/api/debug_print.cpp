/*
 * The debug print: formatted as Log formats, then handed to a routine that
 * does nothing on the robot and that the simulator watches. It calls no
 * firmware service, so it may be called from the camera routine too; the
 * text is formatted on the caller's stack, so the two never share a buffer.
 */
#include "mobex.h"

extern "C" {

/* Kept out of line and alive: its entry is what the simulator watches. */
__attribute__((noinline, used)) void MBX_Debug_Text(const char *text, unsigned int caller)
{
    (void)text;
    (void)caller;
    __asm__ __volatile__("" ::: "memory");
}

void DebugPrint(const char *fmt, ...)
{
    char text[DEBUG_PRINT_SIZE];
    va_list args;
    va_start(args, fmt);
    MBX_Format(text, sizeof text, fmt, args);
    va_end(args);
    MBX_Debug_Text(text, (unsigned int)(uintptr_t)__builtin_return_address(0));
}

} // extern "C"
