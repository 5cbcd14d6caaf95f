/*
 * Routines of the compositor benchmark (bench/overlay_bench.cpp calls them
 * by name in the simulator): a frame buffer, the setup of three canvases,
 * and two yardsticks, a straightforward evaluation of the blending formulas
 * and a plain word copy of one frame.
 */
#include "stdh.h"
#include "tests/reference/overlay_reference.h"

extern "C" {

uint32 Bench_Frame[OSD_CANVAS_BYTES / 4];
uint32 Bench_Copy[OSD_CANVAS_BYTES / 4];

/* The camera picture: a fixed pattern of luma and colour differences. */
void Bench_Camera(void)
{
    unsigned char *f = reinterpret_cast<unsigned char *>(Bench_Frame);
    for (uint32 i = 0; i < OSD_CANVAS_BYTES; i++) {
        f[i] = (unsigned char)(i * 37 + 11);
    }
}

/* Shows canvas `kind`: 0 all transparent, 1 all opaque, 2 every pair half
 * covered, first and second pixel in turn. */
void Bench_Show(int kind)
{
    Osd_Flag = 0;
    unsigned short *c = MBX_Osd_Drawing_Canvas();
    for (uint32 i = 0; i < OSD_CANVAS_PIXELS; i++) {
        const unsigned short colour = (unsigned short)((i * 7 + (i / 160) * 13) & 0x7FFF);
        const uint32 pair = i / 2, second = i % 2;
        if (kind == 0) {
            c[i] = OSD_TRANSPARENT;
        } else if (kind == 1) {
            c[i] = colour;
        } else {
            c[i] = (pair % 2) == second ? colour : (unsigned short)OSD_TRANSPARENT;
        }
    }
    MBX_Osd_Show();
}

/* The compositor as the firmware calls it, on the benchmark's frame. */
void Bench_Composite(void)
{
    MBX_Osd_Draw_Buffer_To_Yuv((unsigned long)Bench_Frame, OSD_WIDTH, OSD_HEIGHT);
}

/* Every pair converted afresh from the shown canvas, frame after frame. */
void Bench_Straightforward(void)
{
    const int shown = (Osd_Flag & OSD_FLAG_CANVAS_SELECT) ? 0 : 1;
    overlay_ref::blend(reinterpret_cast<uint8_t *>(Bench_Frame), Rgb_Buf[shown]);
}

void Bench_Word_Copy(void)
{
    const uint32 *s = Bench_Frame;
    uint32 *d = Bench_Copy;
    for (uint32 n = OSD_CANVAS_BYTES / 4; n != 0; n--) {
        *d++ = *s++;
    }
}

} // extern "C"
