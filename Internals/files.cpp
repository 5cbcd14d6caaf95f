/*
 * File access: widens 8-bit path names for the firmware and passes every
 * file operation through, in the application layer and the MBX_ layer.
 * Nothing here examines a firmware result.
 */
#include "ZOPI.h"
#include "mobex.h"
#include "reset.h"

extern "C" {

/* The one widened-path buffer; its address is the same for every call. */
unsigned short Wide_Char_Buf[MBX_WIDE_PATH_LENGTH];

#if !defined(MBX_TARGET)
void MBX_Files_Reset(void)
{
    MBX_Memory_Set(Wide_Char_Buf, 0, sizeof Wide_Char_Buf);
}
#endif

/* A path too long for the buffer leaves an empty name: a cut one could name
 * another file. */
unsigned short *MBX_Char_To_WChar(const char *str)
{
    uint32 i = 0;
    for (; str[i] != 0; i++) {
        if (i == MBX_WIDE_PATH_LENGTH - 1) {
            i = 0;
            break;
        }
        Wide_Char_Buf[i] = (unsigned char)str[i];
    }
    Wide_Char_Buf[i] = 0;
    return Wide_Char_Buf;
}

/* The widened path, or 0 for one that does not fit: that is refused here,
 * without a firmware call. */
static const unsigned short *Wide_Path(const char *path)
{
    const unsigned short *wide = MBX_Char_To_WChar(path);
    return wide[0] == 0 && path[0] != 0 ? 0 : wide;
}

/* ---- Runtime layer -------------------------------------------------------- */

void MBX_FileSystem_Open(void)
{
    ZOPI_FS_Open();
}

void MBX_FileSystem_Close(void)
{
    ZOPI_FS_Close();
}

/* A failed create shows only as the negative handle of the open after it. */
long int MBX_File_Create(const char *pathName)
{
    const unsigned short *wide = Wide_Path(pathName);
    if (wide == 0) {
        return -1;
    }
    ZOPI_FS_FileCreate(0, wide);
    return ZOPI_FS_FileOpen(wide);
}

long int MBX_File_Delete(const char *pathName)
{
    const unsigned short *wide = Wide_Path(pathName);
    return wide ? ZOPI_FS_FileDelete(wide) : -1;
}

MBX_FileHandle MBX_File_Open(const char *filename)
{
    const unsigned short *wide = Wide_Path(filename);
    return wide ? (MBX_FileHandle)ZOPI_FS_FileOpen(wide) : -1;
}

void MBX_File_Close(MBX_FileHandle fh)
{
    ZOPI_FS_FileClose(fh);
}

long int MBX_FS_FileSeek(long int fh, long int pos)
{
    return ZOPI_FS_FileSeek(fh, pos);
}

long int MBX_File_Read(MBX_FileHandle fh, void *buffer, uint32 bufferLength, uint32 *bytesRead)
{
    return ZOPI_FS_FileRead(fh, buffer, bufferLength, bytesRead);
}

long int MBX_File_Write(MBX_FileHandle fh, const void *buffer, uint32 bufferLength, uint32 *bytesWritten)
{
    return ZOPI_FS_FileWrite(fh, buffer, bufferLength, bytesWritten);
}

long int MBX_File_Flush(MBX_FileHandle fh)
{
    return ZOPI_FS_FileFlush(fh);
}

/* ---- Application layer ------------------------------------------------------ */

long int OpenFileSystem(void)
{
    return ZOPI_FS_Open();
}

void CloseFileSystem(void)
{
    ZOPI_FS_Close();
}

long int CreateFile(String pathName)
{
    return MBX_File_Create(pathName);
}

long int DeleteFile(String pathName)
{
    return MBX_File_Delete(pathName);
}

File OpenFile(String filename)
{
    return MBX_File_Open(filename);
}

void CloseFile(File f)
{
    ZOPI_FS_FileClose(f);
}

long int SeekFile(File f, long int pos)
{
    return ZOPI_FS_FileSeek(f, pos);
}

long int ReadFile(File f, void *buffer, uint32 bufferLength, uint32 *bytesRead)
{
    return ZOPI_FS_FileRead(f, buffer, bufferLength, bytesRead);
}

long int WriteFile(File f, const void *buffer, uint32 bufferLength, uint32 *bytesWritten)
{
    return ZOPI_FS_FileWrite(f, buffer, bufferLength, bytesWritten);
}

long int FlushFile(File f)
{
    return ZOPI_FS_FileFlush(f);
}

} // extern "C"
