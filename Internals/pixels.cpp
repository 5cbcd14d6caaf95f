/*
 * Pixel routines of the compositor: canvas colours to YUV and back, the
 * blending of one canvas pair into one frame pair, a whole canvas into a
 * frame, and the chroma gains. Integer multiply-and-add only; every right
 * shift of a signed value is arithmetic (rounds toward minus infinity).
 *
 * A frame pair is 4 bytes: Y0, U, Y1, V (U and V offset by 128).
 */
#include "mobex.h"

extern "C" {

/* The helpers are inlined into the loops, so a run of half covered pairs
 * costs no call per pair. */
#define OSD_INLINE static inline __attribute__((always_inline))

OSD_INLINE uint32 Osd_Rgb_To_Yuv(int r, int g, int b)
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

/* The sums of Osd_Rgb_To_Yuv for canvas colours, by table: each 5-bit
 * channel's share of the Y sum (low half) and of the U sum (high half) in
 * one word, and of the V sum in another. The rounding and an offset of
 * 128 * 256 ride on the red entries, so the U and V sums stay positive and
 * a plain shift gives what the arithmetic shift of the formula gives. No
 * half carries into the other: Y sums reach at most 54,688, U and V sums
 * lie within 5,120 and 60,672. */
struct Osd_Pixel_Tables {
    uint32 yu[3][32];
    uint32 v[3][32];
};

static constexpr Osd_Pixel_Tables Osd_Make_Pixel_Tables()
{
    Osd_Pixel_Tables t = {};
    const int y[3] = {66, 129, 25}, u[3] = {-38, -74, 112}, v[3] = {112, -94, -18};
    for (int c = 0; c < 3; c++) {
        for (int i = 0; i < 32; i++) {
            const int base = c == 0 ? 128 : 0, offset = c == 0 ? 128 * 256 : 0;
            t.yu[c][i] = (uint32)(y[c] * 8 * i + base) + ((uint32)(u[c] * 8 * i + base + offset) << 16);
            t.v[c][i] = (uint32)(v[c] * 8 * i + base + offset);
        }
    }
    return t;
}

static const Osd_Pixel_Tables Osd_Pixel_Table = Osd_Make_Pixel_Tables();

/* Canvas colour (bit 15 clear) to Y | U << 8 | V << 16, exactly as
 * Osd_Rgb_To_Yuv of its channels times 8. For canvas colours every value
 * lies within 16-237, so nothing needs clamping. */
OSD_INLINE uint32 Osd_Pixel_To_Yuv(uint32 pixel)
{
    const uint32 r = (pixel >> 10) & 31, g = (pixel >> 5) & 31, b = pixel & 31;
    const uint32 yu = Osd_Pixel_Table.yu[0][r] + Osd_Pixel_Table.yu[1][g] + Osd_Pixel_Table.yu[2][b];
    const uint32 v = Osd_Pixel_Table.v[0][r] + Osd_Pixel_Table.v[1][g] + Osd_Pixel_Table.v[2][b];
    return (((yu >> 8) & 0xFF) + 16) | ((yu >> 24) << 8) | ((v >> 8) << 16);
}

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
 * Y0 | U << 8 | Y1 << 16 | V << 24: the shared colour difference is the
 * mean of the two pixels'. Straight from the table sums. */
uint32 MBX_Osd_Pair_To_Yuv_Word(uint32 first, uint32 second)
{
    const Osd_Pixel_Tables &t = Osd_Pixel_Table;
    const uint32 r0 = (first >> 10) & 31, g0 = (first >> 5) & 31, b0 = first & 31;
    const uint32 r1 = (second >> 10) & 31, g1 = (second >> 5) & 31, b1 = second & 31;
    const uint32 yu0 = t.yu[0][r0] + t.yu[1][g0] + t.yu[2][b0];
    const uint32 yu1 = t.yu[0][r1] + t.yu[1][g1] + t.yu[2][b1];
    const uint32 v = ((t.v[0][r0] + t.v[1][g0] + t.v[2][b0]) >> 8) + ((t.v[0][r1] + t.v[1][g1] + t.v[2][b1]) >> 8);
    const uint32 u = (yu0 >> 24) + (yu1 >> 24);
    return (((yu0 >> 8) & 0xFF) + 16) | ((u >> 1) << 8) | ((((yu1 >> 8) & 0xFF) + 16) << 16) | ((v >> 1) << 24);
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

/* n consecutive half covered pairs, the covering pixels' YUV in `opaque`. */
void MBX_Osd_Blend_Half_Pairs(unsigned char *yuv, const uint32 *opaque, uint32 n)
{
    for (; n != 0; n--, yuv += 4) {
        Osd_Blend_Half_Pair(yuv, *opaque++);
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
