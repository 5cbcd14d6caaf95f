// A straightforward blending of a canvas into a camera frame, written from
// the formulas alone: every pair converted afresh, no plan, no shortcuts.
// Freestanding, so that the robot-side benchmark can link it too.
#pragma once

#include <stdint.h>

namespace overlay_ref {

struct Yuv {
    int y, u, v;
};

inline int shr8(int v) { return v >> 8; } // arithmetic: rounds toward minus infinity

inline Yuv from_rgb(int r, int g, int b)
{
    return {shr8(66 * r + 129 * g + 25 * b + 128) + 16,
            shr8(-38 * r - 74 * g + 112 * b + 128) + 128,
            shr8(112 * r - 94 * g - 18 * b + 128) + 128};
}

inline Yuv from_pixel(uint16_t p)
{
    return from_rgb(((p >> 10) & 31) * 8, ((p >> 5) & 31) * 8, (p & 31) * 8);
}

inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

inline Yuv from_camera(int y, int u, int v)
{
    int yd = y - 16, ud = u - 128, vd = v - 128;
    int r = clamp255(shr8(298 * yd + 409 * vd + 128));
    int g = clamp255(shr8(298 * yd - 100 * ud - 208 * vd + 128));
    int b = clamp255(shr8(298 * yd + 516 * ud + 128));
    return from_rgb(r, g, b);
}

inline void gains(uint8_t *frame, uint32_t cb, uint32_t cr)
{
    for (int k = 0; k < 9600; k++) {
        uint8_t *p = frame + 4 * k;
        uint32_t u = p[1] * cb, v = p[3] * cr;
        p[1] = static_cast<uint8_t>(u > 16320 ? 255 : u >> 6);
        p[3] = static_cast<uint8_t>(v > 16320 ? 255 : v >> 6);
    }
}

inline void blend(uint8_t *frame, const uint16_t *canvas)
{
    for (int k = 0; k < 9600; k++) {
        uint8_t *p = frame + 4 * k;
        uint16_t c0 = canvas[2 * k], c1 = canvas[2 * k + 1];
        bool t0 = (c0 & 0x8000) != 0, t1 = (c1 & 0x8000) != 0;
        if (t0 && t1) continue;
        Yuv a = t0 ? from_camera(p[0], p[1], p[3]) : from_pixel(c0);
        Yuv b = t1 ? from_camera(p[2], p[1], p[3]) : from_pixel(c1);
        p[0] = static_cast<uint8_t>(a.y);
        p[1] = static_cast<uint8_t>((a.u + b.u) >> 1);
        p[2] = static_cast<uint8_t>(b.y);
        p[3] = static_cast<uint8_t>((a.v + b.v) >> 1);
    }
}

} // namespace overlay_ref
