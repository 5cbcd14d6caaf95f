/*
 * Application lifecycle: runtime preparation and shutdown, and the state
 * they reset (the log handle and the display flag word).
 */
#include "ZOPI.h"
#include "mobex.h"
#include "reset.h"

extern "C" {

MBX_FileHandle Log_Handle = -1; /* the log file is not open */
volatile uint32 Osd_Flag = 0;

#if !defined(MBX_TARGET)
void MBX_Lifecycle_Reset(void)
{
    Log_Handle = -1;
    Osd_Flag = 0;
}
#endif

void MBX_PrepareApp(void)
{
    Log_Handle = -1;
}

void MBX_Log_Close(void)
{
    if (Log_Handle != -1) {
        MBX_File_Close(Log_Handle);
        Log_Handle = -1;
    }
}

/* Detaches whatever per-frame routine is attached, used or not. */
void MBX_Osd_Close(void)
{
    Osd_Flag = 0;
    ZOPI_FreeVideoProc();
}

/* Log first, so the log file is complete before the firmware takes over. */
void MBX_UnprepareApp(void)
{
    MBX_Log_Close();
    MBX_Osd_Close();
    ZOPI_Exit();
}

void Initialize(void)
{
    MBX_PrepareApp();
}

void Uninitialize(void)
{
    MBX_UnprepareApp();
}

} // extern "C"
