/*
 * Pixel routines of the compositor: canvas colours to YUV and back, the
 * blending of one canvas pair into one frame pair, a whole canvas into a
 * frame, and the chroma gains. Integer multiply-and-add only; every right
 * shift of a signed value is arithmetic (rounds toward minus infinity).
 *
 * A frame pair is 4 bytes: Y0, U, Y1, V (U and V offset by 128).
 */
#include "pixel_yuv.h"

extern "C" {

/* The helpers are inlined into the loops, so a run of half covered pairs
 * costs no call per pair. */
#define OSD_INLINE static inline __attribute__((always_inline))

static inline constexpr __attribute__((always_inline)) uint32 Osd_Rgb_To_Yuv(int r, int g, int b)
{
    const int y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
    const int u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
    const int v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
    return (uint32)y | ((uint32)u << 8) | ((uint32)v << 16);
}

OSD_INLINE int Osd_Clamp_Byte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

/* The table of pixel_yuv.h: each entry the shares of its bits of the
 * channels (times 8, as Osd_Rgb_To_Yuv takes them) in the three sums. */
static constexpr Osd_Pixel_Tables Osd_Make_Pixel_Tables()
{
    Osd_Pixel_Tables t = {};
    for (int i = 0; i < 256; i++) {
        const int g_low = i >> 5, b = i & 31;
        t.yu_low[i] = (uint32)(129 * 8 * g_low + 25 * 8 * b) + ((uint32)(-74 * 8 * g_low + 112 * 8 * b) << 16);
        t.v_low[i] = (uint32)(-94 * 8 * g_low - 18 * 8 * b);
    }
    for (int i = 0; i < 128; i++) {
        const int r = i >> 2, g = (i & 3) << 3;
        const int y = 66 * 8 * r + 129 * 8 * g + 128 + 16 * 256;
        const int u = -38 * 8 * r - 74 * 8 * g + 128 + 128 * 256;
        t.yu_high[i] = (uint32)y + ((uint32)u << 16);
        t.v_high[i] = (uint32)(112 * 8 * r - 94 * 8 * g + 128 + 128 * 256);
    }
    return t;
}

constexpr Osd_Pixel_Tables Osd_Pixel_Table = Osd_Make_Pixel_Tables();

/* Every colour converts as the formulas give; and its V is neither 0 or 1
 * nor 255, so a frame word's top byte (the mean of two such) is never that
 * of a half covered triple nor OSD_MIXED_CLEAR's, by which the plan's mixed
 * runs tell their words apart. */
static constexpr bool Osd_Tables_Hold()
{
    for (uint32 p = 0; p < 0x8000; p++) {
        const uint32 yuv = Osd_Pixel_To_Yuv(p);
        if (yuv != Osd_Rgb_To_Yuv((int)((p >> 10) & 31) * 8, (int)((p >> 5) & 31) * 8, (int)(p & 31) * 8)) {
            return false;
        }
        if ((yuv >> 16) < (OSD_MIXED_OPAQUE >> 24) || (yuv >> 16) >= (OSD_MIXED_CLEAR >> 24)) {
            return false;
        }
    }
    return true;
}
static_assert(Osd_Tables_Hold(), "the colour tables give the formulas' values");

uint32 MBX_Osd_Pixel_To_Yuv(uint32 pixel)
{
    return Osd_Pixel_To_Yuv(pixel);
}

OSD_INLINE uint32 Osd_Camera_To_Yuv(uint32 y, uint32 u, uint32 v)
{
    const int yd = 298 * ((int)y - 16), ud = (int)u - 128, vd = (int)v - 128;
    const int r = Osd_Clamp_Byte((yd + 409 * vd + 128) >> 8);
    const int g = Osd_Clamp_Byte((yd - 100 * ud - 208 * vd + 128) >> 8);
    const int b = Osd_Clamp_Byte((yd + 516 * ud + 128) >> 8);
    return Osd_Rgb_To_Yuv(r, g, b);
}

/* A camera pixel turned into a colour and back, as Y | U << 8 | V << 16. */
uint32 MBX_Osd_Camera_To_Yuv(uint32 y, uint32 u, uint32 v)
{
    return Osd_Camera_To_Yuv(y, u, v);
}

/* The frame pair of two opaque canvas pixels, as the little-endian word
 * Y0 | U << 8 | Y1 << 16 | V << 24. */
uint32 MBX_Osd_Pair_To_Yuv_Word(uint32 first, uint32 second)
{
    return Osd_Pair_To_Yuv_Word(first, second);
}

/* A half-covered pair: `opaque` is the covering pixel's Y | U << 8 | V << 16,
 * with OSD_HALF_SECOND set when it is the second pixel of the pair. The
 * camera pixel that stays visible keeps its brightness; the shared colour
 * difference becomes the mean of the two pixels. */
OSD_INLINE void Osd_Blend_Half_Pair(unsigned char *yuv, uint32 opaque)
{
    const uint32 second = opaque & OSD_HALF_SECOND;
    const uint32 q = Osd_Camera_To_Yuv(yuv[second ? 0 : 2], yuv[1], yuv[3]);
    const uint32 u = (((opaque >> 8) & 0xFF) + ((q >> 8) & 0xFF)) >> 1;
    const uint32 v = (((opaque >> 16) & 0xFF) + ((q >> 16) & 0xFF)) >> 1;
    yuv[second ? 2 : 0] = (unsigned char)opaque;
    yuv[second ? 0 : 2] = (unsigned char)q;
    yuv[1] = (unsigned char)u;
    yuv[3] = (unsigned char)v;
}

void MBX_Osd_Blend_Half_Pair(unsigned char *yuv, uint32 opaque)
{
    Osd_Blend_Half_Pair(yuv, opaque);
}

/* n consecutive half covered pairs, the covering pixels' YUV in `opaque`.
 * Counted down to zero after the first pair: a frame of them pays one test
 * a pair. */
void MBX_Osd_Blend_Half_Pairs(unsigned char *yuv, const uint32 *opaque, uint32 n)
{
    if (n == 0) {
        return;
    }
    do {
        Osd_Blend_Half_Pair(yuv, *opaque++);
        yuv += 4;
    } while (--n != 0);
}

typedef uint32 Osd_Frame_Word __attribute__((may_alias));

/* n consecutive pairs of any kind, one word each: a frame word, a half
 * covered pair's triple (below OSD_MIXED_OPAQUE) or OSD_MIXED_CLEAR. */
void MBX_Osd_Blend_Mixed_Pairs(unsigned char *yuv, const uint32 *word, uint32 n)
{
    const bool aligned = ((uintptr_t)yuv & 3) == 0;
    for (; n != 0; n--, yuv += 4) {
        const uint32 w = *word++;
        if (w < OSD_MIXED_OPAQUE) {
            Osd_Blend_Half_Pair(yuv, w);
        } else if (w != OSD_MIXED_CLEAR) {
            if (aligned) {
                *reinterpret_cast<Osd_Frame_Word *>(yuv) = w;
            } else {
                yuv[0] = (unsigned char)w;
                yuv[1] = (unsigned char)(w >> 8);
                yuv[2] = (unsigned char)(w >> 16);
                yuv[3] = (unsigned char)(w >> 24);
            }
        }
    }
}

/* Both pixels opaque. */
void Draw_2_Rgb_Pixel_On_Yuv_0(unsigned char *yuv, const unsigned short *rgb)
{
    const uint32 w = MBX_Osd_Pair_To_Yuv_Word(rgb[0], rgb[1]);
    yuv[0] = (unsigned char)w;
    yuv[1] = (unsigned char)(w >> 8);
    yuv[2] = (unsigned char)(w >> 16);
    yuv[3] = (unsigned char)(w >> 24);
}

/* First pixel opaque, second transparent. */
void Draw_2_Rgb_Pixel_On_Yuv_1(unsigned char *yuv, const unsigned short *rgb)
{
    MBX_Osd_Blend_Half_Pair(yuv, MBX_Osd_Pixel_To_Yuv(rgb[0]));
}

/* First pixel transparent, second opaque. */
void Draw_2_Rgb_Pixel_On_Yuv_2(unsigned char *yuv, const unsigned short *rgb)
{
    MBX_Osd_Blend_Half_Pair(yuv, MBX_Osd_Pixel_To_Yuv(rgb[1]) | OSD_HALF_SECOND);
}

/* Blends a whole canvas into a frame, pair by pair, straight from the
 * canvas. The compositor uses a plan prepared at Show instead; this is the
 * same arithmetic for callers that hold only a canvas. */
void Draw_2_Rgb_Pixel_On_Yuv(unsigned char *yuv, const unsigned short *rgb)
{
    for (uint32 k = 0; k < OSD_PAIRS; k++, yuv += 4, rgb += 2) {
        const uint32 t0 = rgb[0] & OSD_TRANSPARENT, t1 = rgb[1] & OSD_TRANSPARENT;
        if (t0 && t1) {
            continue;
        }
        if (!t0 && !t1) {
            Draw_2_Rgb_Pixel_On_Yuv_0(yuv, rgb);
        } else if (!t0) {
            Draw_2_Rgb_Pixel_On_Yuv_1(yuv, rgb);
        } else {
            Draw_2_Rgb_Pixel_On_Yuv_2(yuv, rgb);
        }
    }
}

/* Gains in 64ths scale the stored U and V bytes themselves (not their
 * distance from 128), saturating at 255. */
void MBX_Mask_YUV(unsigned char *yuv, uint32 cb, uint32 cr)
{
    for (uint32 k = 0; k < OSD_PAIRS; k++, yuv += 4) {
        const uint32 u = yuv[1] * cb, v = yuv[3] * cr;
        yuv[1] = (unsigned char)(u > 255 * 64 ? 255 : u >> 6);
        yuv[3] = (unsigned char)(v > 255 * 64 ? 255 : v >> 6);
    }
}

} // extern "C"
