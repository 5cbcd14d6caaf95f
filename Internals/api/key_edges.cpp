/*
 * Key edges: the keys pressed and the keys released since the last call of
 * each. Each call keeps its own copy of the key word, so a program may ask
 * for one kind of change without losing the other.
 */
#include "mobex.h"
#include "reset.h"

extern "C" {

static uint32 Keys_Seen_Pressed;  /* the keys at the last GetRemoteKeysPressed */
static uint32 Keys_Seen_Released; /* the keys at the last GetRemoteKeysReleased */

#if !defined(MBX_TARGET)
void MBX_Key_Edges_Reset(void)
{
    Keys_Seen_Pressed = 0;
    Keys_Seen_Released = 0;
}
#endif

int GetRemoteKeysPressed(void)
{
    const uint32 keys = (uint32)MBX_Key_GetStatus();
    const uint32 pressed = keys & ~Keys_Seen_Pressed;
    Keys_Seen_Pressed = keys;
    return (int)pressed;
}

int GetRemoteKeysReleased(void)
{
    const uint32 keys = (uint32)MBX_Key_GetStatus();
    const uint32 released = Keys_Seen_Released & ~keys;
    Keys_Seen_Released = keys;
    return (int)released;
}

} // extern "C"
