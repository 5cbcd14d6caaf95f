/*
 * The overlay's canvas pair and its primitives: colour conversion, filled
 * and outlined rectangles, screen fill and scroll. Everything paints into
 * the drawing canvas, chosen by bit 0 of Osd_Flag; the other canvas is the
 * one the compositor reads.
 */
#include "mobex.h"
#include "reset.h"

extern "C" {

unsigned short Rgb_Buf[2][OSD_CANVAS_PIXELS] __attribute__((aligned(4)));
unsigned short Scroll_Buf[OSD_WIDTH];

#if !defined(MBX_TARGET)
void MBX_Canvas_Reset(void)
{
    MBX_Memory_Set(Rgb_Buf, 0, sizeof Rgb_Buf);
    MBX_Memory_Set(Scroll_Buf, 0, sizeof Scroll_Buf);
}
#endif

unsigned short MBX_Osd_Color_To_Pixel(const TAG_COLOR *rgba)
{
    if (rgba->Transparent != 0) {
        return OSD_TRANSPARENT;
    }
    return (unsigned short)(((rgba->R & 0xF8u) << 7) + ((rgba->G & 0xF8u) << 2) + (rgba->B >> 3));
}

unsigned short *MBX_Osd_Drawing_Canvas(void)
{
    return Rgb_Buf[(Osd_Flag & OSD_FLAG_CANVAS_SELECT) ? 1 : 0];
}

/* Corners arrive as any signed 32-bit values; sums are formed in 64 bits so
 * that no coordinate near the limits can overflow. */
typedef long long Coord;

static Coord Osd_Max(Coord a, Coord b) { return a > b ? a : b; }
static Coord Osd_Min(Coord a, Coord b) { return a < b ? a : b; }

/* The corners as left <= right and top <= bottom; false when the box lies
 * wholly left of or above the canvas. */
static bool Osd_Order_Corners(int lx, int ty, int rx, int by, Coord *l, Coord *t, Coord *r, Coord *b)
{
    *l = lx < rx ? lx : rx;
    *r = lx < rx ? rx : lx;
    *t = ty < by ? ty : by;
    *b = ty < by ? by : ty;
    return *r >= 0 && *b >= 0;
}

/* Writes columns l..r of row y, both already inside the canvas. */
static void Osd_Fill_Row(unsigned short *canvas, Coord y, Coord l, Coord r, unsigned short pixel)
{
    unsigned short *p = canvas + y * OSD_WIDTH;
    for (Coord x = l; x <= r; x++) {
        p[x] = pixel;
    }
}

void MBX_Osd_Set_Rectangle(int lx, int ty, int rx, int by, TAG_COLOR *rgba)
{
    const unsigned short pixel = MBX_Osd_Color_To_Pixel(rgba);
    Coord l, t, r, b;
    if (!Osd_Order_Corners(lx, ty, rx, by, &l, &t, &r, &b)) {
        return;
    }
    l = Osd_Max(l, 0);
    r = Osd_Min(r, OSD_WIDTH - 1);
    t = Osd_Max(t, 0);
    b = Osd_Min(b, OSD_HEIGHT - 1);
    unsigned short *canvas = MBX_Osd_Drawing_Canvas();
    for (Coord y = t; y <= b; y++) {
        Osd_Fill_Row(canvas, y, l, r, pixel);
    }
}

void MBX_Osd_Clear_Rectangle(int lx, int ty, int rx, int by)
{
    TAG_COLOR clear = {0, 0, 0, 1};
    MBX_Osd_Set_Rectangle(lx, ty, rx, by, &clear);
}

/* The outline grows right of and below the given corners: it is the frame,
 * Linewidth thick, of the box (lx, ty)..(rx + W - 1, by + W - 1). */
void MBX_Osd_Draw_Rectangle(int lx, int ty, int rx, int by, TAG_COLOR *rgba)
{
    const unsigned short pixel = MBX_Osd_Color_To_Pixel(rgba);
    Coord l, t, r, b;
    if (!Osd_Order_Corners(lx, ty, rx, by, &l, &t, &r, &b)) {
        return;
    }
    const Coord w = Linewidth;
    unsigned short *canvas = MBX_Osd_Drawing_Canvas();
    const Coord cl = Osd_Max(l, 0), cr = Osd_Min(r + w, OSD_WIDTH) - 1;
    const Coord rt = Osd_Max(t, 0), rb = Osd_Min(b + w, OSD_HEIGHT) - 1;
    for (Coord j = 0; j < w; j++) {
        const Coord rows[2] = {t + j, b + j};
        for (Coord y : rows) {
            if (y >= 0 && y < OSD_HEIGHT && cl <= cr) {
                Osd_Fill_Row(canvas, y, cl, cr, pixel);
            }
        }
        const Coord cols[2] = {l + j, r + j};
        for (Coord x : cols) {
            if (x >= 0 && x < OSD_WIDTH) {
                for (Coord y = rt; y <= rb; y++) {
                    canvas[y * OSD_WIDTH + x] = pixel;
                }
            }
        }
    }
}

void MBX_Osd_Set_Screen(TAG_COLOR *rgba)
{
    MBX_Memory_Set_HW(MBX_Osd_Drawing_Canvas(), MBX_Osd_Color_To_Pixel(rgba), OSD_CANVAS_PIXELS);
}

void MBX_Osd_Clear_Screen(void)
{
    TAG_COLOR clear = {0, 0, 0, 1};
    MBX_Osd_Set_Screen(&clear);
}

/* Moves the region by (mx, my); what leaves the canvas is dropped and the
 * vacated part of the region turns transparent. Rows are visited away from
 * the direction of the move so that none is overwritten before it is read. */
void MBX_Osd_ScrollRectangle(int lx, int ty, int rx, int by, int mx, int my)
{
    if (mx == 0 && my == 0) {
        return;
    }
    if (lx > OSD_WIDTH || ty > OSD_HEIGHT || rx < 0 || by < 0) {
        return;
    }
    Coord l = Osd_Max(lx, 0), r = Osd_Min(rx, OSD_WIDTH - 1);
    Coord t = Osd_Max(ty, 0), b = Osd_Min(by, OSD_HEIGHT - 1);
    if (l >= r || t >= b) {
        return;
    }
    const Coord dl = Osd_Max(l + mx, 0), dr = Osd_Min(r + mx, OSD_WIDTH - 1);
    const Coord n = dr - dl + 1;
    const Coord sl = dl - mx;
    unsigned short *canvas = MBX_Osd_Drawing_Canvas();

    const Coord first = my < 0 ? t : b, last = my < 0 ? b : t, step = my < 0 ? 1 : -1;
    for (Coord row = first;; row += step) {
        const Coord d = row + my;
        const bool moved = d >= 0 && d < OSD_HEIGHT && n > 0;
        unsigned short *src = canvas + row * OSD_WIDTH;
        if (moved) {
            MBX_Memory_Copy(Scroll_Buf, src + sl, (uint32)(n * 2));
        }
        MBX_Memory_Set_HW(src + l, OSD_TRANSPARENT, (uint32)(r - l + 1));
        if (moved) {
            MBX_Memory_Copy(canvas + d * OSD_WIDTH + dl, Scroll_Buf, (uint32)(n * 2));
        }
        if (row == last) {
            break;
        }
    }
}

} // extern "C"
