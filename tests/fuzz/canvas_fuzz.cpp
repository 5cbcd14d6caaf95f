// libFuzzer target of the overlay canvas primitives: random sequences of
// rectangles, outlines, fills, clears and scrolls with any corners (mostly
// near the canvas, sometimes any 32-bit value). The canvases are fixed
// globals, so a write outside them shows under AddressSanitizer.
#include <cstdint>

#include "Internals/mobex.h"
#include "Internals/reset.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in{data, size};
    MBX_Canvas_Reset();
    for (int op = 0; op < 32 && in.n; op++) {
        TAG_COLOR c{};
        c.R = in.u8();
        c.G = in.u8();
        c.B = in.u8();
        c.Transparent = in.u8() & 1;
        int lx = in.coord(), ty = in.coord(), rx = in.coord(), by = in.coord();
        switch (in.u8() % 6) {
        case 0: MBX_Osd_Set_Rectangle(lx, ty, rx, by, &c); break;
        case 1: MBX_Osd_Clear_Rectangle(lx, ty, rx, by); break;
        case 2: MBX_Osd_Draw_Rectangle(lx, ty, rx, by, &c); break;
        case 3: MBX_Osd_ScrollRectangle(lx, ty, rx, by, in.coord(), in.coord()); break;
        case 4: MBX_Osd_Set_Screen(&c); break;
        default: MBX_Osd_Clear_Screen(); break;
        }
    }
    return 0;
}
