/*
 * Graphics API: the application's drawing calls on the remote's screen.
 * Each call appends one command to the frame under construction; Show seals
 * it, sends it with acknowledgement and starts afresh when the remote does
 * not answer. Colours come by value; the command encoders read our copy.
 */
#include "mobex.h"
#include "reset.h"

extern "C" {

char DTBuffer[MBX_DRAW_TEXT_BUFFER_SIZE];

#if !defined(MBX_TARGET)
void MBX_Graphics_Reset(void)
{
    MBX_Memory_Set(DTBuffer, 0, sizeof DTBuffer);
}
#endif

enum : unsigned int { ROsd_Send_Attempts = 10 };

/* Sends a sealed, waiting frame; false if the remote never acknowledged. */
static bool Graphics_Send_Waiting(void)
{
    if (MBX_ROsd_Is_Cmd_Sent()) {
        return true;
    }
    if (MBX_ROsd_Send_Cmd_Times(ROsd_Send_Attempts)) {
        return true;
    }
    MBX_Log("  Frame send error - not successful in 10 attempts");
    return false;
}

void OpenGraphics(void)
{
    MBX_ROsd_Open();
}

/* The closing frame (clear screen, close command) is sent at once, as Show
 * sends its frame: the application ends right after End, and the remote's
 * screen should not keep the last picture. */
void CloseGraphics(void)
{
    MBX_ROsd_Close();
    Graphics_Send_Waiting();
}

void DrawRectangle(int lx, int ty, int rx, int by, Color rgba)
{
    MBX_ROsd_Draw_Rectangle(lx, ty, rx, by, &rgba);
}

/* The outline command, as DrawRectangle: the filled command is reached only
 * through ClearRectangle. */
void SetRectangle(int lx, int ty, int rx, int by, Color rgba)
{
    MBX_ROsd_Draw_Rectangle(lx, ty, rx, by, &rgba);
}

void ClearRectangle(int lx, int ty, int rx, int by)
{
    MBX_ROsd_Clear_Rectangle(lx, ty, rx, by);
}

/* Taken as unsigned: a negative width clamps to the widest. */
void SetLineWidth(int w)
{
    MBX_Osd_Set_Linewidth((unsigned int)w);
}

/* Formatted once into DTBuffer, cut at 255 characters, then handed on as a
 * plain string so that a '%' in the result is drawn as it is. */
int DrawText(int x, int y, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    MBX_Format(DTBuffer, MBX_DRAW_TEXT_BUFFER_SIZE, fmt, args);
    va_end(args);
    return MBX_ROsd_Draw_Text(x, y, "%s", DTBuffer);
}

void SetTextColor(Color rgba)
{
    MBX_Osd_Set_Text_Color(&rgba);
}

/* Only the low 8 bits of the index travel: 256 draws image 0. */
void DrawImage(int imageIndex, int x, int y, Color transparent)
{
    MBX_ROsd_Draw_Bitmap((char)(imageIndex & 0xFF), x, y, &transparent);
}

void SetScreen(Color rgba)
{
    MBX_ROsd_Set_Screen(&rgba);
}

void ClearScreen(void)
{
    MBX_ROsd_Clear_Screen();
}

/* A frame the remote never took is dropped with its drawing; the next
 * frame begins with the begin command and goes out under the next index. */
void Show(void)
{
    MBX_ROsd_Show();
    if (!Graphics_Send_Waiting()) {
        MBX_ROsd_Open();
    }
}

} // extern "C"
