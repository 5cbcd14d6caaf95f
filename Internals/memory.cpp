/*
 * Memory fill and copy: counted loops of one unit each, destination first,
 * count in units of the routine's width. A count of 0 touches nothing.
 * The robot build passes -fno-builtin -fno-tree-loop-distribute-patterns so
 * these loops stay loops rather than becoming calls to memset or memcpy.
 */
#include "mobex.h"

extern "C" {

/* destination aligned to 4 */
void MBX_Memory_Set_W(void *destination, uint32 value, uint32 count)
{
    uint32 *d = static_cast<uint32 *>(destination);
    for (uint32 i = 0; i < count; i++) {
        d[i] = value;
    }
}

/* destination aligned to 2; the upper half of value is dropped */
void MBX_Memory_Set_HW(void *destination, uint32 value, uint32 count)
{
    uint16_t *d = static_cast<uint16_t *>(destination);
    const uint16_t v = (uint16_t)value;
    for (uint32 i = 0; i < count; i++) {
        d[i] = v;
    }
}

void MBX_Memory_Set(void *destination, uint32 value, uint32 count)
{
    uint8_t *d = static_cast<uint8_t *>(destination);
    const uint8_t v = (uint8_t)value;
    for (uint32 i = 0; i < count; i++) {
        d[i] = v;
    }
}

/* Ascending, one byte at a time, any alignment; ranges must not overlap. */
void MBX_Memory_Copy(void *destination, const void *source, uint32 count)
{
    uint8_t *d = static_cast<uint8_t *>(destination);
    const uint8_t *s = static_cast<const uint8_t *>(source);
    for (uint32 i = 0; i < count; i++) {
        d[i] = s[i];
    }
}

} // extern "C"
