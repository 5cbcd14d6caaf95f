/*
 * Canvas colours to YUV by table, inline, for the pixel routines and for
 * Show's planning, which converts a canvas pair by pair and cannot afford a
 * call for each.
 *
 * The table holds the sums of the RGB to YUV formulas for canvas colours,
 * split by the pixel's high byte (red and green's top bits) and low byte
 * (green's low bits and blue), so a colour takes four loads: the Y sum (low
 * half) and U sum (high half) in one word, the V sum in another. The
 * rounding, Y's offset of 16 and an offset of 128 * 256 for U and V ride
 * on the high entries, so the U and V sums stay positive and a plain shift
 * gives what the arithmetic shift of the formula gives. No half carries
 * into the other: Y sums reach at most 58,784, U and V sums lie within
 * 5,120 and 60,672. pixels.cpp checks every colour against the formulas.
 */
#ifndef MBX_PIXEL_YUV_H
#define MBX_PIXEL_YUV_H

#include "mobex.h"

extern "C" {

struct Osd_Pixel_Tables {
    uint32 yu_high[128], yu_low[256];
    uint32 v_high[128], v_low[256];
};

/* Defined in pixels.cpp. */
extern const Osd_Pixel_Tables Osd_Pixel_Table;

#define OSD_YUV_INLINE static inline constexpr __attribute__((always_inline))

/* Canvas colour (bit 15 clear) to Y | U << 8 | V << 16. For canvas colours
 * every value lies within 16-237, so nothing needs clamping. */
OSD_YUV_INLINE uint32 Osd_Pixel_To_Yuv(uint32 pixel)
{
    const Osd_Pixel_Tables &t = Osd_Pixel_Table;
    const uint32 yu = t.yu_high[pixel >> 8] + t.yu_low[pixel & 0xFF];
    const uint32 v = t.v_high[pixel >> 8] + t.v_low[pixel & 0xFF];
    return ((yu >> 8) & 0xFF) | ((yu >> 24) << 8) | ((v >> 8) << 16);
}

/* The frame pair of two opaque canvas pixels, as the little-endian word
 * Y0 | U << 8 | Y1 << 16 | V << 24: the shared colour difference is the
 * mean of the two pixels'. */
OSD_YUV_INLINE uint32 Osd_Pair_To_Yuv_Word(uint32 first, uint32 second)
{
    const Osd_Pixel_Tables &t = Osd_Pixel_Table;
    const uint32 yu0 = t.yu_high[first >> 8] + t.yu_low[first & 0xFF];
    const uint32 yu1 = t.yu_high[second >> 8] + t.yu_low[second & 0xFF];
    const uint32 v0 = t.v_high[first >> 8] + t.v_low[first & 0xFF];
    const uint32 v1 = t.v_high[second >> 8] + t.v_low[second & 0xFF];
    const uint32 u = ((yu0 >> 24) + (yu1 >> 24)) >> 1, v = ((v0 >> 8) + (v1 >> 8)) >> 1;
    return ((yu0 >> 8) & 0xFF) | (u << 8) | (((yu1 >> 8) & 0xFF) << 16) | (v << 24);
}

} // extern "C"

#endif
