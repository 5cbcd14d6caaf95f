/*
 * The log file: one formatted line per call, CR LF after it, flushed at
 * once. The file is opened at the first line of a run and started afresh.
 */
#include "mobex.h"
#include "reset.h"

extern "C" {

char Log_Buffer[MBX_LOG_BUFFER_SIZE];

#if !defined(MBX_TARGET)
void MBX_Log_Reset(void)
{
    MBX_Memory_Set(Log_Buffer, 0, sizeof Log_Buffer);
}
#endif

static const char Log_File_Name[] = MBX_LOG_FILE_NAME;

/* The old file is deleted first, so the log holds this run's lines only. A
 * failed open leaves the log closed: any negative handle is stored as -1,
 * which the shutdown's close then leaves alone. */
void MBX_Log_Open(void)
{
    MBX_FileSystem_Open();
    MBX_File_Delete(Log_File_Name);
    MBX_FileHandle h = (MBX_FileHandle)MBX_File_Create(Log_File_Name);
    Log_Handle = h < 0 ? -1 : h;
}

/* A line that does not fit Log_Buffer is cut to its first 255 characters.
 * While the file cannot be opened, lines are dropped and each new line
 * tries the whole opening again. */
static void Log_Line(const char *text, va_list args)
{
    if (Log_Handle < 0) {
        MBX_Log_Open();
        if (Log_Handle < 0) {
            return;
        }
    }
    uint32 count;
    int len = MBX_Format(Log_Buffer, MBX_LOG_BUFFER_SIZE, text, args);
    MBX_File_Write(Log_Handle, Log_Buffer, (uint32)len, &count);
    MBX_File_Write(Log_Handle, "\r\n", 2, &count);
    MBX_File_Flush(Log_Handle);
}

void MBX_Log(const char *text, ...)
{
    va_list args;
    va_start(args, text);
    Log_Line(text, args);
    va_end(args);
}

void Log(String text, ...)
{
    va_list args;
    va_start(args, text);
    Log_Line(text, args);
    va_end(args);
}

} // extern "C"
