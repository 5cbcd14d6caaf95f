/*
 * Frame compositing: opening the overlay, showing a canvas, the chroma
 * gains, and the per-frame compositor that the firmware calls with every
 * camera frame.
 *
 * The shown canvas cannot change between two Shows (painting goes to the
 * other one), so Show prepares a plan of it once: the finished frame word
 * of every fully covered pair, the covering pixel's YUV of every half
 * covered pair, and the runs of pairs that are not wholly transparent.
 * The compositor then touches only those runs and, for fully covered pairs,
 * only stores words. Its output is byte for byte that of blending the
 * canvas itself (Draw_2_Rgb_Pixel_On_Yuv).
 */
#include "ZOPI.h"
#include "mobex.h"
#include "reset.h"

extern "C" {

#define OSD_GAIN_UNITY 64 /* gains are in 64ths */

uint32 Osd_Yuv_Mask_Cb = OSD_GAIN_UNITY;
uint32 Osd_Yuv_Mask_Cr = OSD_GAIN_UNITY;

/* Run lengths carry this bit for a run of half covered pairs. */
#define OSD_RUN_HALF 0x8000u

/* The plan of one canvas. A run is a stretch of consecutive pairs of one
 * kind; there are at most as many runs as pairs. */
typedef struct {
    uint32 word[OSD_PAIRS];
    unsigned short run_start[OSD_PAIRS];
    unsigned short run_length[OSD_PAIRS];
    uint32 runs;
} Osd_Plan;

/* Plan k belongs to canvas k; the compositor takes the shown canvas's. */
static Osd_Plan Osd_Plans[2];

#if !defined(MBX_TARGET)
void MBX_Compositor_Reset(void)
{
    Osd_Yuv_Mask_Cb = OSD_GAIN_UNITY;
    Osd_Yuv_Mask_Cr = OSD_GAIN_UNITY;
    MBX_Memory_Set(Osd_Plans, 0, sizeof Osd_Plans);
}
#endif

/* Frames are written a word at a time where they are word aligned. */
typedef uint32 Osd_Frame_Word __attribute__((may_alias));

static void Osd_Plan_Build(Osd_Plan *plan, const unsigned short *canvas)
{
    uint32 runs = 0;
    uint32 last_kind = 0; /* 0: transparent, 1: fully covered, 2: half covered */
    uint32 last_pixel = OSD_TRANSPARENT, last_yuv = 0;
    for (uint32 k = 0; k < OSD_PAIRS; k++) {
        const uint32 p0 = canvas[2 * k], p1 = canvas[2 * k + 1];
        const uint32 t0 = p0 & OSD_TRANSPARENT, t1 = p1 & OSD_TRANSPARENT;
        uint32 kind;
        if (t0 && t1) {
            last_kind = 0;
            continue;
        }
        if (!t0 && !t1) {
            kind = 1;
            plan->word[k] = MBX_Osd_Pair_To_Yuv_Word(p0, p1);
        } else {
            /* Large areas of one colour are common: convert each colour once. */
            const uint32 p = t0 ? p1 : p0;
            if (p != last_pixel) {
                last_pixel = p;
                last_yuv = MBX_Osd_Pixel_To_Yuv(p);
            }
            kind = 2;
            plan->word[k] = last_yuv | (t0 ? OSD_HALF_SECOND : 0);
        }
        if (kind == last_kind) {
            plan->run_length[runs - 1]++;
        } else {
            plan->run_start[runs] = (unsigned short)k;
            plan->run_length[runs] = (unsigned short)(kind == 2 ? OSD_RUN_HALF | 1 : 1);
            runs++;
            last_kind = kind;
        }
    }
    plan->runs = runs;
}

void MBX_Osd_Open(void)
{
    Osd_Flag = 0;
    Linewidth = 1;
    MBX_Memory_Set_HW(Rgb_Buf[0], OSD_TRANSPARENT, OSD_CANVAS_PIXELS);
    MBX_Memory_Set_HW(Rgb_Buf[1], OSD_TRANSPARENT, OSD_CANVAS_PIXELS);
    MBX_Osd_Set_Text_Boundary(2, 2);
    MBX_Osd_Set_Text_Interval(2, 2);
    TAG_COLOR white = {255, 255, 255, 0};
    MBX_Osd_Set_Text_Color(&white);
    ZOPI_AttachVideoProc(
        reinterpret_cast<ZOPI_V3F>(reinterpret_cast<void (*)(void)>(MBX_Osd_Draw_Buffer_To_Yuv)));
    Osd_Yuv_Mask_Cb = OSD_GAIN_UNITY;
    Osd_Yuv_Mask_Cr = OSD_GAIN_UNITY;
}

/* The plan is complete before the flip that hands it to the compositor, and
 * the flip comes before the copy, so the compositor never reads a canvas or
 * plan that is being written. */
void MBX_Osd_Show(void)
{
    const uint32 drawing = (Osd_Flag & OSD_FLAG_CANVAS_SELECT) ? 1 : 0;
    Osd_Plan_Build(&Osd_Plans[drawing], Rgb_Buf[drawing]);
    __asm__ __volatile__("" ::: "memory");
    Osd_Flag = Osd_Flag ^ OSD_FLAG_CANVAS_SELECT;
    __asm__ __volatile__("" ::: "memory");
    MBX_Memory_Copy(Rgb_Buf[1 - drawing], Rgb_Buf[drawing], OSD_CANVAS_BYTES);
    Osd_Flag = Osd_Flag | OSD_FLAG_SHOWN;
}

void MBX_Osd_Yuv_Mask_Open(unsigned int Cb, unsigned int Cr)
{
    Osd_Yuv_Mask_Cb = Cb;
    Osd_Yuv_Mask_Cr = Cr;
    Osd_Flag = Osd_Flag | OSD_FLAG_YUV_MASK;
}

void MBX_Osd_Yuv_Mask_Close(void)
{
    Osd_Flag = Osd_Flag & ~OSD_FLAG_YUV_MASK;
}

static void Osd_Blend_Plan(unsigned char *frame, const Osd_Plan *plan)
{
    const bool aligned = ((uintptr_t)frame & 3) == 0;
    for (uint32 r = 0; r < plan->runs; r++) {
        const uint32 start = plan->run_start[r];
        const uint32 length = plan->run_length[r];
        const uint32 *src = plan->word + start;
        if (length & OSD_RUN_HALF) {
            MBX_Osd_Blend_Half_Pairs(frame + 4 * start, src, length & ~OSD_RUN_HALF);
        } else if (aligned) {
            Osd_Frame_Word *dst = reinterpret_cast<Osd_Frame_Word *>(frame) + start;
            uint32 n = length;
            for (; n >= 4; n -= 4, dst += 4, src += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = src[3];
            }
            for (; n != 0; n--) {
                *dst++ = *src++;
            }
        } else {
            unsigned char *pair = frame + 4 * start;
            for (uint32 n = length; n != 0; n--, pair += 4) {
                const uint32 w = *src++;
                pair[0] = (unsigned char)w;
                pair[1] = (unsigned char)(w >> 8);
                pair[2] = (unsigned char)(w >> 16);
                pair[3] = (unsigned char)(w >> 24);
            }
        }
    }
}

/* Called by the firmware for every camera frame. The canvas maps onto a
 * 160 x 120 frame only: a frame of any other size is left as it is rather
 * than written past its end. */
void MBX_Osd_Draw_Buffer_To_Yuv(unsigned long YUV, unsigned long w, unsigned long h)
{
    const uint32 flag = Osd_Flag;
    if (!(flag & OSD_FLAG_SHOWN) || w != OSD_WIDTH || h != OSD_HEIGHT) {
        return;
    }
    unsigned char *frame = reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(YUV));
    if (flag & OSD_FLAG_YUV_MASK) {
        MBX_Mask_YUV(frame, Osd_Yuv_Mask_Cb, Osd_Yuv_Mask_Cr);
    }
    Osd_Blend_Plan(frame, &Osd_Plans[(flag & OSD_FLAG_CANVAS_SELECT) ? 0 : 1]);
}

} // extern "C"
