/*
 * Remote display command stream: one frame of drawing commands in CMD_Buf,
 * appended to by the drawing operations and sealed by show or close with its
 * length, byte sum and index. The transport sends the sealed frame and, once
 * the remote has acknowledged it, restarts the buffer.
 *
 * The frame and its commands are laid out in layout/remote_frame.h.
 *
 * Buffer states: Closed (write position at the start, the state at program
 * start), Open (CMD_Length 0, commands being appended), Sealed (CMD_Length is
 * the frame's length; bit 6 of Osd_Flag marks it waiting).
 *
 * Room: a drawing command is appended only if the end command and the
 * trailer still fit after it, so every frame can be sealed and nothing is
 * written past the buffer; a command that does not fit is dropped whole.
 * Nothing is appended unless a frame is Open: drawing before the first open,
 * or while a sealed frame waits, writes nothing.
 */
#include "mobex.h"
#include "reset.h"

extern "C" {

static_assert(sizeof(TAG_COLOR) == 4, "a colour is R, G, B, Transparent");

/* What the clear operations draw with. */
#define ROSD_CLEAR_COLOR {0, 0, 0, 1}

volatile char CMD_Buf[ROSD_FRAME_SIZE];
volatile unsigned char *pCmd = reinterpret_cast<volatile unsigned char *>(CMD_Buf);
unsigned short CMD_Length = 0;
unsigned char CMD_Index = 0;

#if !defined(MBX_TARGET)
void MBX_Rosd_Stream_Reset(void)
{
    MBX_Memory_Set(const_cast<char *>(CMD_Buf), 0, sizeof CMD_Buf);
    pCmd = reinterpret_cast<volatile unsigned char *>(CMD_Buf);
    CMD_Length = 0;
    CMD_Index = 0;
}
#endif

static volatile unsigned char *Frame_Start(void)
{
    return reinterpret_cast<volatile unsigned char *>(CMD_Buf);
}

static bool Frame_Is_Closed(void)
{
    return pCmd == 0 || pCmd == Frame_Start();
}

static bool Frame_Is_Sealed(void)
{
    return CMD_Length != 0;
}

/* Room for a command of this size that still leaves the frame sealable. */
static bool Frame_Has_Room(uint32 size)
{
    if (Frame_Is_Closed() || Frame_Is_Sealed()) {
        return false;
    }
    const uint32 used = (uint32)(pCmd - Frame_Start());
    return used <= ROSD_FRAME_SIZE && size + ROSD_SIZE_TAIL <= ROSD_FRAME_SIZE - used;
}

static void Put_U8(uint32 v)
{
    *pCmd++ = (unsigned char)v;
}

/* s16 and u16 alike: the low 16 bits, least significant byte first. */
static void Put_16(uint32 v)
{
    Put_U8(v);
    Put_U8(v >> 8);
}

static void Put_RGBT(const TAG_COLOR *c)
{
    Put_U8(c->R);
    Put_U8(c->G);
    Put_U8(c->B);
    Put_U8(c->Transparent);
}

static void Put_Tag(volatile unsigned char *at, const char *tag)
{
    for (uint32 i = 0; i < 4; i++) {
        at[i] = (unsigned char)tag[i];
    }
}

static void Put_Trailer(void)
{
    Put_Tag(pCmd, "ENDS");
    pCmd += ROSD_TRAILER_SIZE;
}

/* Steps shared by the open and the restart: an empty frame at offset 10. */
static void Frame_Begin(void)
{
    CMD_Length = 0;
    Put_Tag(Frame_Start(), "CMDS");
    pCmd = Frame_Start() + ROSD_COMMANDS_AT;
    Osd_Flag &= ~OSD_FLAG_CMD_PENDING;
}

void MBX_ROsd_Open(void)
{
    Frame_Begin();
    Put_U8(ROSD_CMD_OPEN);
}

void MBX_ROsd_Restart(void)
{
    Frame_Begin();
}

/* Appends the end command and the trailer, then length, sum and index. A
 * frame already sealed keeps its bytes and index (a retransmission must carry
 * the same ones); it is only marked waiting again. */
static void Frame_Seal(uint32 end_code)
{
    if (Frame_Is_Closed()) {
        return;
    }
    if (!Frame_Is_Sealed()) {
        Put_U8(end_code);
        Put_Trailer();
        volatile unsigned char *start = Frame_Start();
        CMD_Length = (unsigned short)(pCmd - start);
        start[ROSD_LENGTH_AT] = (unsigned char)CMD_Length;
        start[ROSD_LENGTH_AT + 1] = (unsigned char)(CMD_Length >> 8);
        uint32 sum = 0;
        for (uint32 i = ROSD_SUMMED_FROM; i < CMD_Length; i++) {
            sum += start[i];
        }
        CMD_Index = (unsigned char)(CMD_Index + 1);
        if (CMD_Index == 0) {
            CMD_Index = 1;
        }
        start[ROSD_SUM_AT] = (unsigned char)sum;
        start[ROSD_SUM_AT + 1] = (unsigned char)(sum >> 8);
        start[ROSD_SUM_AT + 2] = (unsigned char)(sum >> 16);
        start[ROSD_INDEX_AT] = CMD_Index;
    }
    Osd_Flag |= OSD_FLAG_CMD_PENDING;
}

void MBX_ROsd_Show(void)
{
    Frame_Seal(ROSD_CMD_SHOW);
}

/* The clear screen is dropped, like any command, if it no longer fits; the
 * close command and the trailer always do. */
void MBX_ROsd_Close(void)
{
    if (Frame_Has_Room(ROSD_SIZE_SET_SCREEN)) {
        TAG_COLOR clear = ROSD_CLEAR_COLOR;
        Put_U8(ROSD_CMD_SET_SCREEN);
        Put_RGBT(&clear);
    }
    Frame_Seal(ROSD_CMD_CLOSE);
}

void MBX_ROsd_Draw_Rectangle(int lx, int ty, int rx, int by, TAG_COLOR *rgba)
{
    if (!Frame_Has_Room(ROSD_SIZE_DRAW_RECTANGLE)) {
        return;
    }
    Put_U8(ROSD_CMD_DRAW_RECTANGLE);
    Put_16((uint32)lx);
    Put_16((uint32)ty);
    Put_16((uint32)rx);
    Put_16((uint32)by);
    Put_U8(rgba->R);
    Put_U8(rgba->G);
    Put_U8(rgba->B);
    Put_U8(Linewidth);
}

void MBX_ROsd_Set_Rectangle(int lx, int ty, int rx, int by, TAG_COLOR *rgba)
{
    if (!Frame_Has_Room(ROSD_SIZE_SET_RECTANGLE)) {
        return;
    }
    Put_U8(ROSD_CMD_SET_RECTANGLE);
    Put_16((uint32)lx);
    Put_16((uint32)ty);
    Put_16((uint32)rx);
    Put_16((uint32)by);
    Put_RGBT(rgba);
}

void MBX_ROsd_Clear_Rectangle(int lx, int ty, int rx, int by)
{
    TAG_COLOR clear = ROSD_CLEAR_COLOR;
    MBX_ROsd_Set_Rectangle(lx, ty, rx, by, &clear);
}

/* The text is formatted into the shared scratch, cut to fit it. */
int MBX_ROsd_Draw_Text(int x, int y, const char *fmt, ...)
{
    if (!Frame_Has_Room(ROSD_SIZE_DRAW_TEXT + 1)) {
        return 0;
    }
    /* Settings as they stand before the formatting, which cannot change them. */
    const uint32 left = tLeftBoundary;
    const uint32 right = tRightBoundary;
    const uint32 char_gap = tCharInterval;
    const uint32 line_gap = tLineInterval;
    const TAG_COLOR color = tColor;

    va_list args;
    va_start(args, fmt);
    const int len = MBX_Format(MBX_Print_Buffer, MBX_PRINT_BUFFER_SIZE, fmt, args);
    va_end(args);
    const uint32 n = (uint32)len + 1;

    if (!Frame_Has_Room(ROSD_SIZE_DRAW_TEXT + n)) {
        return 0;
    }
    Put_U8(ROSD_CMD_DRAW_TEXT);
    Put_16(n);
    Put_16(left);
    Put_16(right);
    Put_16(char_gap);
    Put_16(line_gap);
    Put_RGBT(&color);
    Put_16((uint32)x);
    Put_16((uint32)y);
    for (uint32 i = 0; i < n; i++) {
        Put_U8((unsigned char)MBX_Print_Buffer[i]);
    }
    return (int)n;
}

void MBX_ROsd_Draw_Bitmap(char BmpIndex, int x, int y, TAG_COLOR *cTransparent)
{
    if (!Frame_Has_Room(ROSD_SIZE_DRAW_BITMAP)) {
        return;
    }
    Put_U8(ROSD_CMD_DRAW_BITMAP);
    Put_16((uint32)x);
    Put_16((uint32)y);
    Put_RGBT(cTransparent);
    Put_U8((unsigned char)BmpIndex);
}

void MBX_ROsd_Set_Screen(TAG_COLOR *rgba)
{
    if (!Frame_Has_Room(ROSD_SIZE_SET_SCREEN)) {
        return;
    }
    Put_U8(ROSD_CMD_SET_SCREEN);
    Put_RGBT(rgba);
}

void MBX_ROsd_Clear_Screen(void)
{
    TAG_COLOR clear = ROSD_CLEAR_COLOR;
    MBX_ROsd_Set_Screen(&clear);
}

void MBX_ROsd_ScrollRectangle(int lx, int ty, int rx, int by, int mx, int my)
{
    if (!Frame_Has_Room(ROSD_SIZE_SCROLL_RECTANGLE)) {
        return;
    }
    Put_U8(ROSD_CMD_SCROLL_RECTANGLE);
    Put_16((uint32)lx);
    Put_16((uint32)ty);
    Put_16((uint32)rx);
    Put_16((uint32)by);
    Put_16((uint32)mx);
    Put_16((uint32)my);
}

/* The remote takes gains up to 0x4000. */
void MBX_ROsd_Yuv_Mask_Open(unsigned int Cb, unsigned int Cr)
{
    if (!Frame_Has_Room(ROSD_SIZE_YUV_MASK_OPEN)) {
        return;
    }
    Put_U8(ROSD_CMD_YUV_MASK_OPEN);
    Put_16(Cb > 0x4000u ? 0x4000u : Cb);
    Put_16(Cr > 0x4000u ? 0x4000u : Cr);
}

void MBX_ROsd_Yuv_Mask_Close(void)
{
    if (!Frame_Has_Room(ROSD_SIZE_CODE_ONLY)) {
        return;
    }
    Put_U8(ROSD_CMD_YUV_MASK_CLOSE);
}

} // extern "C"
