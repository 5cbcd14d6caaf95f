/*
 * Image registration for the remote display: the application registers
 * image files lying in its memory; closing the registration packs them into
 * one packed-bitmap file and has the firmware transfer it to the remote,
 * which then draws them by index. Registration notes addresses only; the
 * bytes are copied once, straight into their place in the packed file.
 * The packing itself is shared with the video overlay's registry.
 */
#include "ZOPI.h"
#include "mobex.h"
#include "reset.h"

extern "C" {

TAG_OSD_PACKED_FILES ROsd_Files[PACKED_BMPS_MAX_FILES];
uint32 ROsd_Count = 0;
volatile char ROsd_Bmp_Buffer[PACKED_BMPS_SIZE];

#if !defined(MBX_TARGET)
void MBX_Images_Reset(void)
{
    MBX_Memory_Set(ROsd_Files, 0, sizeof ROsd_Files);
    ROsd_Count = 0;
    MBX_Memory_Set(const_cast<char *>(ROsd_Bmp_Buffer), 0, sizeof ROsd_Bmp_Buffer);
}
#endif

enum : unsigned int { ROsd_Transfer_Attempts = 4 };

static void Put_Word(volatile char *at, uint32 v)
{
    at[0] = (char)v;
    at[1] = (char)(v >> 8);
    at[2] = (char)(v >> 16);
    at[3] = (char)(v >> 24);
}

static void Put_Tag(volatile char *at, const char *tag)
{
    for (uint32 i = 0; i < 4; i++) {
        at[i] = tag[i];
    }
}

int MBX_Pack_Bmps_Add(TAG_OSD_PACKED_FILES *files, uint32 *count, const char *pFile_Addr, unsigned int File_Size)
{
    if (*count >= PACKED_BMPS_MAX_FILES) {
        return (int)PACK_BMPS_FULL;
    }
    files[*count].pFile_Addr = reinterpret_cast<const unsigned char *>(pFile_Addr);
    files[*count].File_Size = File_Size;
    (*count)++;
    return (int)*count;
}

unsigned int MBX_Pack_Bmps_Build(volatile char *buffer, uint32 size, const TAG_OSD_PACKED_FILES *files,
                                 uint32 count, uint32 *length)
{
    if (count == 0) {
        return PACK_BMPS_EMPTY;
    }
    if (count > PACKED_BMPS_MAX_FILES || size < (uint32)PACKED_BMPS_ENTRY(count + 1) + 4) {
        return PACK_BMPS_FULL;
    }
    Put_Tag(buffer + PACKED_BMPS_TAG, "BMPS");
    Put_Word(buffer + PACKED_BMPS_COUNT, count);
    uint32 p = PACKED_BMPS_ENTRY(count + 1);
    Put_Word(buffer + PACKED_BMPS_ENTRY(0), p);
    for (uint32 k = 0; k < count; k++) {
        /* p never passes size - 4, so the room cannot wrap, whatever the size. */
        const uint32 room = size - 4 - p;
        if (files[k].File_Size > room) {
            return PACK_BMPS_FULL;
        }
        MBX_Memory_Copy(const_cast<char *>(buffer + p), files[k].pFile_Addr, files[k].File_Size);
        p += files[k].File_Size;
        Put_Word(buffer + PACKED_BMPS_ENTRY(k + 1), p);
    }
    Put_Tag(buffer + p, "ENDS");
    *length = p + 4;
    return PACK_BMPS_OK;
}

void MBX_ROsd_Pack_Bmps_Open(void)
{
    ROsd_Count = 0;
}

/* Any size is taken; a set too large is refused when it is packed. */
int MBX_ROsd_Pack_Bmps(const char *pFile_Addr, unsigned int File_Size)
{
    return MBX_Pack_Bmps_Add(ROsd_Files, &ROsd_Count, pFile_Addr, File_Size);
}

/* Transfers straight from the packing buffer, up to four times. */
int MBX_ROsd_Pack_Bmps_Send(void)
{
    uint32 length = 0;
    const unsigned int built = MBX_Pack_Bmps_Build(ROsd_Bmp_Buffer, PACKED_BMPS_SIZE, ROsd_Files, ROsd_Count, &length);
    if (built != PACK_BMPS_OK) {
        return (int)built;
    }
    for (unsigned int i = 0; i < ROsd_Transfer_Attempts; i++) {
        if (ZOPI_TransFile(const_cast<char *>(ROsd_Bmp_Buffer), length) != 0) {
            return (int)PACK_BMPS_OK;
        }
    }
    return (int)PACK_BMPS_SEND_FAILED;
}

void MBX_ROsd_Pack_Bmps_Close(void)
{
    ROsd_Count = 0;
}

/* ---- Application layer ------------------------------------------------------ */

void OpenImageRegister(void)
{
    MBX_ROsd_Pack_Bmps_Open();
}

/* Returns the count so far: the image is drawn with index count - 1. */
int RegisterImage(const void *image, int size)
{
    return MBX_ROsd_Pack_Bmps(static_cast<const char *>(image), (unsigned int)size);
}

/* The application is not told the outcome; the registry is emptied anyway. */
void CloseImageRegister(void)
{
    MBX_ROsd_Pack_Bmps_Send();
    MBX_ROsd_Pack_Bmps_Close();
}

} // extern "C"
