/*
 * Routines of the compositor benchmark (bench/overlay_bench.cpp calls them
 * by name in the simulator): a frame buffer, the setup of seven canvases,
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

/* A pseudo-random sequence, fixed, so every run paints the same canvases. */
static uint32 Bench_Seed;
static uint32 Bench_Random(void)
{
    Bench_Seed = Bench_Seed * 1103515245u + 12345u;
    return Bench_Seed >> 8;
}

/* Two lines of text as a screen shows them: 8 x 16 glyph cells whose
 * pixels are set in a fixed pattern, white on the background. */
static void Bench_Text(unsigned short *c, int x0, int y0, int glyphs, unsigned short ink)
{
    for (int g = 0; g < glyphs; g++) {
        for (int y = 2; y < 14; y++) {
            const uint32 row = (uint32)(g * 73 + y * 29) * 2654435761u;
            for (int x = 1; x < 7; x++) {
                if ((row >> (x + 8)) & 1) {
                    c[(y0 + y) * OSD_WIDTH + x0 + 10 * g + x] = ink;
                }
            }
        }
    }
}

/* Paints canvas `kind` without showing it: 0 all transparent, 1 all opaque
 * in changing colours, 2 every pair half covered, first and second pixel in
 * turn, 3 one opaque colour, 4 a typical screen (a background colour, a few
 * rectangles, two lines of text, an outlined box), 5 random opaque pixels,
 * 6 pixels randomly transparent or opaque (too fragmented for runs). */
void Bench_Paint(int kind)
{
    Osd_Flag = 0;
    Linewidth = 1;
    unsigned short *c = MBX_Osd_Drawing_Canvas();
    Bench_Seed = 20241224u;
    for (uint32 i = 0; i < OSD_CANVAS_PIXELS; i++) {
        const unsigned short colour = (unsigned short)((i * 7 + (i / 160) * 13) & 0x7FFF);
        const uint32 pair = i / 2, second = i % 2;
        if (kind == 0) {
            c[i] = OSD_TRANSPARENT;
        } else if (kind == 1) {
            c[i] = colour;
        } else if (kind == 2) {
            c[i] = (pair % 2) == second ? colour : (unsigned short)OSD_TRANSPARENT;
        } else if (kind == 3) {
            c[i] = 0x0C63;
        } else if (kind == 6) {
            const uint32 r = Bench_Random();
            c[i] = (unsigned short)((r & 0x100) ? OSD_TRANSPARENT : r & 0x7FFF);
        } else {
            c[i] = (unsigned short)(Bench_Random() & 0x7FFF);
        }
    }
    if (kind == 4) {
        static TAG_COLOR background = {40, 60, 120, 0}, bar = {200, 40, 40, 0}, panel = {30, 160, 60, 0};
        static TAG_COLOR box = {250, 250, 250, 0};
        MBX_Osd_Set_Screen(&background);
        MBX_Osd_Set_Rectangle(0, 0, 159, 11, &bar);
        MBX_Osd_Set_Rectangle(10, 80, 70, 110, &panel);
        MBX_Osd_Set_Rectangle(100, 90, 150, 105, &bar);
        Bench_Text(c, 4, 20, 15, 0x7FFF);
        Bench_Text(c, 4, 44, 12, 0x7FFF);
        Linewidth = 2;
        MBX_Osd_Draw_Rectangle(90, 70, 155, 115, &box);
    }
}

/* Paints canvas `kind` and shows it. */
void Bench_Show(int kind)
{
    Bench_Paint(kind);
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
