/*
 * The application's camera routine as every image carries it: the word
 * that registers it (read by the compositor with every frame) and the
 * small per-frame routine that calls it while the overlay is not open.
 * SetCameraRoutine, which only images that use it carry, is in api/.
 */
#include "mobex.h"
#include "reset.h"

extern "C" {

volatile CameraRoutine Camera_Routine = 0;

#if !defined(MBX_TARGET)
void MBX_Camera_Reset(void)
{
    Camera_Routine = 0;
}
#endif

/* The routine sees only frames of the size its documentation promises. */
void MBX_Camera_Frame(unsigned long YUV, unsigned long w, unsigned long h)
{
    const CameraRoutine fn = Camera_Routine;
    if (fn && w == MBX_VIDEO_WIDTH && h == MBX_VIDEO_HEIGHT) {
        fn(reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(YUV)), (int)w, (int)h);
    }
}

} // extern "C"
