/*
 * Drawing settings shared by the remote display and the video overlay: the
 * outline width, the text boundaries and intervals, and the text colour.
 * Readers take the value current when they paint or encode.
 */
#include "mobex.h"
#include "reset.h"

extern "C" {

/* Start values: 2-pixel margins and intervals, white text. */
#define SETTINGS_START_MARGIN   2
#define SETTINGS_START_INTERVAL 2
#define SETTINGS_START_COLOR    {255, 255, 255, 0}

uint32 Linewidth = 0; /* zero-initialised: outlines paint nothing until set */
uint32 tLeftBoundary = SETTINGS_START_MARGIN;
uint32 tRightBoundary = MBX_REMOTE_WIDTH - SETTINGS_START_MARGIN;
uint32 tCharInterval = SETTINGS_START_INTERVAL;
uint32 tLineInterval = SETTINGS_START_INTERVAL;
Color tColor = SETTINGS_START_COLOR;

#if !defined(MBX_TARGET)
void MBX_Settings_Reset(void)
{
    static const Color start_color = SETTINGS_START_COLOR;
    Linewidth = 0;
    tLeftBoundary = SETTINGS_START_MARGIN;
    tRightBoundary = MBX_REMOTE_WIDTH - SETTINGS_START_MARGIN;
    tCharInterval = SETTINGS_START_INTERVAL;
    tLineInterval = SETTINGS_START_INTERVAL;
    tColor = start_color;
}
#endif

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
