// examples/centred_text.cpp: a title centred on the remote's screen and a
// long message broken into lines where the remote would wrap it, at a space;
// the title centred on the camera's picture too, in the overlay's font.
#include "stdh.h"

extern "C" {

// assets/font8x16.fnt, linked in by examples/CMakeLists.txt (ASSETS).
extern const unsigned char Text_Font[];
extern const unsigned int Text_Font_size;

static const char Title[] = "Sentry ready";
static const char Message[] = "Press the trigger key to arm the sentry; the stop key ends it.";

// DrawText's x for a text centred on the screen: the left boundary (2) is
// added to x, so it is taken off.
static int Centre(int width)
{
    return (160 - width) / 2 - 2;
}

void Start(void)
{
    OpenGraphics();
    MBX_Osd_Open();
    MBX_Osd_Set_Text_Font(reinterpret_cast<const char *>(Text_Font), Text_Font_size);
}

bool Run(void)
{
    ClearScreen();
    DrawText(Centre(GetTextWidth(Title)), 4, "%s", Title);
    const char *rest = Message;
    for (int y = 30; *rest != 0 && y < 120 - 16; y += 18) {
        int n = GetTextFit(0, rest);
        if (rest[n] != 0) {
            int space = n;
            while (space > 0 && rest[space] != ' ') space--;
            if (space > 0) n = space; // the line ends before the word that would wrap
        }
        DrawText(0, y, "%.*s", n, rest);
        rest += n;
        while (*rest == ' ') rest++;
    }
    Show();

    Color black = {0, 0, 0, 0};
    MBX_Osd_Set_Rectangle(0, 50, 159, 69, &black);
    MBX_Osd_Draw_Text(Centre(GetOsdTextWidth(Title)), 52, "%s", Title);
    MBX_Osd_Show();
    Sleep(500);
    return false;
}

void End(void)
{
    CloseGraphics();
}

} // extern "C"
