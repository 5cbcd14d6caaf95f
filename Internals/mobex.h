/*
 * The runtime layer: the MBX_ calls and the runtime's global state.
 * Visible to applications as well, through stdh.h.
 */
#ifndef MOBEX_H
#define MOBEX_H

#include "Seam.h"
#include "mbx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Display flag word ----------------------------------------------------- */

#define OSD_FLAG_CANVAS_SELECT 0x01u /* drawing canvas is canvas 1 */
#define OSD_FLAG_GLYPH_MODE    0x04u /* the bitmap decoder is drawing a glyph */
#define OSD_FLAG_WRAP_REQUEST  0x08u /* the last glyph did not fit the line */
#define OSD_FLAG_SHOWN         0x10u /* overlay shown: frames are blended */
#define OSD_FLAG_YUV_MASK      0x20u /* chroma gains on */
#define OSD_FLAG_CMD_PENDING   0x40u /* a sealed remote frame waits for its ack */

extern volatile uint32 Osd_Flag;

/* ---- Lifecycle -------------------------------------------------------------- */

extern MBX_FileHandle Log_Handle; /* -1: the log file is not open */

void Initialize(void);
void Uninitialize(void);
void MBX_PrepareApp(void);
void MBX_UnprepareApp(void);
void MBX_Log_Close(void);
void MBX_Osd_Close(void);

/* ---- Files ------------------------------------------------------------------ */

#define MBX_WIDE_PATH_LENGTH 512 /* 511 characters and the terminating zero */

unsigned short *MBX_Char_To_WChar(const char *str);
void MBX_FileSystem_Open(void);
void MBX_FileSystem_Close(void);
long int MBX_File_Create(const char *pathName);
long int MBX_File_Delete(const char *pathName);
MBX_FileHandle MBX_File_Open(const char *filename);
void MBX_File_Close(MBX_FileHandle fh);
long int MBX_FS_FileSeek(long int fh, long int pos);
long int MBX_File_Read(MBX_FileHandle fh, void *buffer, uint32 bufferLength, uint32 *bytesRead);
long int MBX_File_Write(MBX_FileHandle fh, const void *buffer, uint32 bufferLength, uint32 *bytesWritten);
long int MBX_File_Flush(MBX_FileHandle fh);

/* ---- Device control ---------------------------------------------------------- */

void MBX_Sleep(uint32 us);
void MBX_ResetTimer(void);
uint16 MBX_GetTimer(void);
void MBX_OpenIRControl(void);
void MBX_SetIRState(bool state);
void MBX_CloseIRControl(void);
uint16 MBX_GetBatteryVoltage(void);
int MBX_Key_GetStatus(void);
uint16 MBX_Motor_GetLeftCurrent(void);
uint16 MBX_Motor_GetRightCurrent(void);
void MBX_Motor_Open(void);
void MBX_Motor_SetLeft(int speed);
void MBX_Motor_SetRight(int speed);
void MBX_Motor_Close(void);

/* ---- Formatted text and strings --------------------------------------------- */

#define MBX_PRINT_BUFFER_SIZE 512

/* The shared text scratch; its symbol is "stdout" on the robot. */
extern char MBX_Print_Buffer[MBX_PRINT_BUFFER_SIZE] MBX_TARGET_NAME("stdout");

/* Unbounded, as applications may rely on: the caller sizes buf. */
int kprintf(char *buf, const char *fmt, va_list args);
/* The same engine, never writing more than size bytes (the terminating zero
 * included; nothing at all when size is 0). Returns the characters written. */
int MBX_Format(char *buf, uint32 size, const char *fmt, va_list args);
int MBX_Print(const char *string, ...);
bool MBX_Str_Cmp(const char *cmp1, const char *cmp2);
int MBX_Str_Cpos(char *dest, char pos);
int MBX_Str_Pos(const char *dest, char *pos);
int MBX_Str_Length(const char *src);

/* ---- Log file --------------------------------------------------------------- */

#define MBX_LOG_BUFFER_SIZE 256

extern char Log_Buffer[MBX_LOG_BUFFER_SIZE];

void MBX_Log(const char *text, ...);
void MBX_Log_Open(void);

/* ---- Drawing settings -------------------------------------------------------- */

extern uint32 Linewidth;
extern uint32 tLeftBoundary;
extern uint32 tRightBoundary;
extern uint32 tCharInterval;
extern uint32 tLineInterval;
extern Color tColor;

void MBX_Osd_Set_Linewidth(unsigned int w);
unsigned char MBX_Osd_Get_Linewidth(void);
void MBX_Osd_Set_Text_Boundary(unsigned int lx, unsigned int rx);
void MBX_Osd_Set_Text_Interval(unsigned int ci, unsigned int li);
void MBX_Osd_Set_Text_Color(TAG_COLOR *c);

/* ---- Memory fill and copy ---------------------------------------------------- */

void MBX_Memory_Set_W(void *destination, uint32 value, uint32 count);
void MBX_Memory_Set_HW(void *destination, uint32 value, uint32 count);
void MBX_Memory_Set(void *destination, uint32 value, uint32 count);
void MBX_Memory_Copy(void *destination, const void *source, uint32 count);

/* ---- Remote display: command stream and transport ----------------------------- */

/* ---- Remote display: images ---------------------------------------------------- */

/* ---- Video overlay ------------------------------------------------------------- */

/* Canvases: 160 x 120 pixels of 16 bits, bit 15 transparent, then 5 bits
 * each of red, green and blue. */
#define OSD_WIDTH 160
#define OSD_HEIGHT 120
#define OSD_CANVAS_PIXELS (OSD_WIDTH * OSD_HEIGHT)
#define OSD_CANVAS_BYTES (OSD_CANVAS_PIXELS * 2)
#define OSD_PAIRS (OSD_CANVAS_PIXELS / 2)
#define OSD_TRANSPARENT 0x8000u

/* Canvas 0 then canvas 1; the drawing one is chosen by OSD_FLAG_CANVAS_SELECT. */
extern unsigned short Rgb_Buf[2][OSD_CANVAS_PIXELS];
extern unsigned short Scroll_Buf[OSD_WIDTH];

unsigned short MBX_Osd_Color_To_Pixel(const TAG_COLOR *rgba);
unsigned short *MBX_Osd_Drawing_Canvas(void);
void MBX_Osd_Set_Rectangle(int lx, int ty, int rx, int by, TAG_COLOR *rgba);
void MBX_Osd_Clear_Rectangle(int lx, int ty, int rx, int by);
void MBX_Osd_Draw_Rectangle(int lx, int ty, int rx, int by, TAG_COLOR *rgba);
void MBX_Osd_Set_Screen(TAG_COLOR *rgba);
void MBX_Osd_Clear_Screen(void);
void MBX_Osd_ScrollRectangle(int lx, int ty, int rx, int by, int mx, int my);

/* Compositing. The gains are in 64ths; 64 is unity. */
extern uint32 Osd_Yuv_Mask_Cb;
extern uint32 Osd_Yuv_Mask_Cr;

void MBX_Osd_Open(void);
void MBX_Osd_Show(void);
void MBX_Osd_Yuv_Mask_Open(unsigned int Cb, unsigned int Cr);
void MBX_Osd_Yuv_Mask_Close(void);
/* The per-frame routine handed to the firmware. */
void MBX_Osd_Draw_Buffer_To_Yuv(unsigned long YUV, unsigned long w, unsigned long h);

/* Pixel routines. A frame pair is Y0, U, Y1, V; YUV triples are packed as
 * Y | U << 8 | V << 16, with OSD_HALF_SECOND marking the second pixel of a
 * half covered pair as the covering one. */
#define OSD_HALF_SECOND 0x01000000u
uint32 MBX_Osd_Pixel_To_Yuv(uint32 pixel);
uint32 MBX_Osd_Camera_To_Yuv(uint32 y, uint32 u, uint32 v);
uint32 MBX_Osd_Pair_To_Yuv_Word(uint32 first, uint32 second);
void MBX_Osd_Blend_Half_Pair(unsigned char *yuv, uint32 opaque);
void MBX_Mask_YUV(unsigned char *yuv, uint32 cb, uint32 cr);
void Draw_2_Rgb_Pixel_On_Yuv(unsigned char *yuv, const unsigned short *rgb);
void Draw_2_Rgb_Pixel_On_Yuv_0(unsigned char *yuv, const unsigned short *rgb);
void Draw_2_Rgb_Pixel_On_Yuv_1(unsigned char *yuv, const unsigned short *rgb);
void Draw_2_Rgb_Pixel_On_Yuv_2(unsigned char *yuv, const unsigned short *rgb);

/* Frame counter. */
extern volatile int Graphics_FrameCount;

void Graphics_Frame(unsigned long YUV, unsigned long ulWidth, unsigned long ulHeight);
void MBX_Graphics_Open(void);
void MBX_Graphics_Clear(void);
void MBX_Graphics_DrawBitmap(uint8 index, uint8 x, uint8 y);
void MBX_Graphics_Show(void);
int MBX_Graphics_GetFrameCount(void);
void MBX_Graphics_Close(void);

#ifdef __cplusplus
}
#endif

#endif /* MOBEX_H */
