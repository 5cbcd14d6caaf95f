/*
 * SetCameraRoutine: registers the application's camera routine and makes
 * sure a per-frame routine calls it.
 */
#include "ZOPI.h"
#include "mobex.h"

extern "C" {

/* Once the overlay has been opened, its compositor is the one to call the
 * routine: attaching it again keeps the overlay's blending (and after
 * MBX_Osd_Close, which cleared the display flags, it only calls the
 * routine). Before that, the camera's small routine does. */
void SetCameraRoutine(CameraRoutine fn)
{
    Camera_Routine = fn;
    if (Osd_Opened) {
        if (fn) {
            ZOPI_AttachVideoProc(
                reinterpret_cast<ZOPI_V3F>(reinterpret_cast<void (*)(void)>(MBX_Osd_Draw_Buffer_To_Yuv)));
        }
        return;
    }
    if (fn) {
        ZOPI_AttachVideoProc(reinterpret_cast<ZOPI_V3F>(reinterpret_cast<void (*)(void)>(MBX_Camera_Frame)));
    } else {
        ZOPI_FreeVideoProc();
    }
}

} // extern "C"
