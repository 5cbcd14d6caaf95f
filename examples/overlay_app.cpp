// An application that paints the video overlay: a title bar with text, an
// outlined box, a registered bitmap, a colour strip, and a ticker line that
// scrolls left on every pass. Each pass ends with Show, so the camera frames
// carry the new picture from then on.
#include "stdh.h"

extern "C" {

// Linked into the image by mbx_embed_file (examples/CMakeLists.txt).
extern const unsigned char Overlay_Font[];
extern const unsigned int Overlay_Font_size;
extern const unsigned char Robot_Logo[];
extern const unsigned int Robot_Logo_size;

static int Pass;

static const int Ticker_Top = 96;

void Start(void)
{
    MBX_Osd_Open();
    MBX_Osd_Set_Text_Font(const_cast<char *>(reinterpret_cast<const char *>(Overlay_Font)), Overlay_Font_size);
    MBX_Osd_Pack_Bmps_Open();
    MBX_Osd_Pack_Bmps(const_cast<char *>(reinterpret_cast<const char *>(Robot_Logo)), Robot_Logo_size);
    MBX_Osd_Pack_Bmps_Send();
    MBX_Osd_Pack_Bmps_Close();
    Pass = 0;
}

static void Paint_Scene(void)
{
    TAG_COLOR navy = {0, 0, 128, 0}, yellow = {255, 255, 0, 0}, white = {255, 255, 255, 0};
    TAG_COLOR magenta = {255, 0, 255, 0}; /* the logo's background: left out */
    MBX_Osd_Clear_Screen();

    MBX_Osd_Set_Rectangle(0, 0, 159, 19, &navy);
    MBX_Osd_Set_Text_Color(&white);
    MBX_Osd_Draw_Text(0, 2, const_cast<char *>("CAM %d"), 1);

    MBX_Osd_Set_Linewidth(2);
    MBX_Osd_Draw_Rectangle(6, 28, 64, 84, &yellow);
    MBX_Osd_Draw_Bitmap(0, 20, 42, &magenta);

    /* Colour strip, one pixel of colour then one of camera, so pairs are half covered. */
    for (int x = 80; x < 150; x += 2) {
        TAG_COLOR c = {(uint8)(x * 3), (uint8)(255 - x), (uint8)(x * 7), 0};
        MBX_Osd_Set_Rectangle(x, 40, x, 70, &c);
    }
}

bool Run(void)
{
    if (Pass == 0) {
        Paint_Scene();
    } else {
        /* Move the ticker left and write the next step at its right end. */
        TAG_COLOR green = {0, 255, 0, 0};
        MBX_Osd_ScrollRectangle(0, Ticker_Top, 159, Ticker_Top + 17, -24, 0);
        MBX_Osd_Set_Text_Color(&green);
        MBX_Osd_Draw_Text(126, Ticker_Top, const_cast<char *>("%d"), Pass * 10);
    }
    MBX_Osd_Show();
    Sleep(100);
    Pass++;
    return Pass < 6;
}

/* Hold the last picture a while before the runtime closes the overlay. */
void End(void)
{
    Sleep(500);
}

} // extern "C"
