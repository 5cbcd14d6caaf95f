/*
 * Drawing settings shared by the remote display and the video overlay: the
 * outline width, the text boundaries and intervals, and the text colour.
 * Readers take the value current when they paint or encode.
 */
#include "mobex.h"

extern "C" {

uint32 Linewidth = 0; /* zero-initialised: outlines paint nothing until set */
uint32 tLeftBoundary = 2;
uint32 tRightBoundary = MBX_REMOTE_WIDTH - 2;
uint32 tCharInterval = 2;
uint32 tLineInterval = 2;
Color tColor = {255, 255, 255, 0};

void MBX_Osd_Set_Linewidth(unsigned int w)
{
    if (w == 0) {
        Linewidth = 1;
    } else if (w >= 10) {
        Linewidth = 10;
    } else {
        Linewidth = w;
    }
}

unsigned char MBX_Osd_Get_Linewidth(void)
{
    return (unsigned char)Linewidth;
}

/* rx is the width of the right margin on the 160-pixel screen. */
void MBX_Osd_Set_Text_Boundary(unsigned int lx, unsigned int rx)
{
    tLeftBoundary = lx;
    tRightBoundary = MBX_REMOTE_WIDTH - rx;
}

void MBX_Osd_Set_Text_Interval(unsigned int ci, unsigned int li)
{
    tCharInterval = ci;
    tLineInterval = li;
}

/* The text colour is always opaque. */
void MBX_Osd_Set_Text_Color(TAG_COLOR *c)
{
    tColor.R = c->R;
    tColor.G = c->G;
    tColor.B = c->B;
    tColor.Transparent = 0;
}

} // extern "C"
