/*
 * The runtime layer: the MBX_ calls and the runtime's global state.
 * Visible to applications as well, through stdh.h.
 */
#ifndef MOBEX_H
#define MOBEX_H

#include "Seam.h"
#include "layout/card_path.h"
#include "layout/geometry.h"
#include "layout/motor_bits.h"
#include "layout/remote_frame.h"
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

/* The most recently widened path; shared by file access and audio. */
extern unsigned short Wide_Char_Buf[MBX_WIDE_PATH_LENGTH];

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

/* Motor_State: the bit set (MOTOR_*) last handed to ZOPI_MotorCtrl by the MBX_ layer. */
extern int32_t Motor_State;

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
int kprintf(char *buf, const char *fmt, va_list args) MBX_PRINTF(2, 0);
/* The same engine, never writing more than size bytes (the terminating zero
 * included; nothing at all when size is 0). Returns the characters written. */
int MBX_Format(char *buf, uint32 size, const char *fmt, va_list args) MBX_PRINTF(3, 0);
int MBX_Print(const char *string, ...) MBX_PRINTF(1, 2);
bool MBX_Str_Cmp(const char *cmp1, const char *cmp2);
int MBX_Str_Cpos(const char *dest, char pos);
int MBX_Str_Pos(const char *dest, const char *pos);
int MBX_Str_Length(const char *src);

/* ---- Log file --------------------------------------------------------------- */

#define MBX_LOG_BUFFER_SIZE 256

extern char Log_Buffer[MBX_LOG_BUFFER_SIZE];

void MBX_Log(const char *text, ...) MBX_PRINTF(1, 2);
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

/* The frame's layout and command codes: layout/remote_frame.h. */
extern volatile char CMD_Buf[ROSD_FRAME_SIZE];
extern volatile unsigned char *pCmd; /* where the next command byte goes */
extern unsigned short CMD_Length;    /* length of the sealed frame; 0 while one is filled */
extern unsigned char CMD_Index;      /* index of the last sealed frame, 1..255; 0 before */

void MBX_ROsd_Open(void);
void MBX_ROsd_Show(void);
void MBX_ROsd_Close(void);
/* The restart after an acknowledgement: an empty frame without begin command. */
void MBX_ROsd_Restart(void);
void MBX_ROsd_Draw_Rectangle(int lx, int ty, int rx, int by, TAG_COLOR *rgba);
void MBX_ROsd_Set_Rectangle(int lx, int ty, int rx, int by, TAG_COLOR *rgba);
void MBX_ROsd_Clear_Rectangle(int lx, int ty, int rx, int by);
/* Returns the text bytes in the appended command (characters and zero), or 0
 * when no command was appended (no open frame, or no room left in it). */
int MBX_ROsd_Draw_Text(int x, int y, const char *fmt, ...) MBX_PRINTF(3, 4);
void MBX_ROsd_Draw_Bitmap(char BmpIndex, int x, int y, TAG_COLOR *cTransparent);
void MBX_ROsd_Set_Screen(TAG_COLOR *rgba);
void MBX_ROsd_Clear_Screen(void);
void MBX_ROsd_ScrollRectangle(int lx, int ty, int rx, int by, int mx, int my);
void MBX_ROsd_Yuv_Mask_Open(unsigned int Cb, unsigned int Cr);
void MBX_ROsd_Yuv_Mask_Close(void);

bool MBX_ROsd_Is_Cmd_Sent(void);
bool MBX_ROsd_Send_Cmd_Times(unsigned int time);
bool MBX_ROsd_Send_Cmd_Times_Wait(unsigned int time);
void MBX_ROsd_Send_Cmd(void);
void Debug_TransCmd(void);

/* ---- Remote display: images ---------------------------------------------------- */

/* Results of the packing operations (the remote's and the overlay's). */
#define PACK_BMPS_OK          0x80000000u
#define PACK_BMPS_SEND_FAILED 0x80000001u
#define PACK_BMPS_EMPTY       0x80000002u
#define PACK_BMPS_FULL        0x80000003u

/*
 * Packed-bitmap file, all numbers unsigned 32-bit little-endian:
 *   0        "BMPS"
 *   4        N, the number of files
 *   8        N + 1 offsets from the file's start: entry k is file k, entry N
 *            the trailer; file k is entry k + 1 minus entry k bytes long
 *   12 + 4N  the files back to back, no padding
 *   entry N  "ENDS"
 */
#define PACKED_BMPS_MAX_FILES 256
#define PACKED_BMPS_SIZE      49152 /* whole file, trailer included */
#define PACKED_BMPS_TAG       0
#define PACKED_BMPS_COUNT     4
#define PACKED_BMPS_TABLE     8
#define PACKED_BMPS_ENTRY(k)  (PACKED_BMPS_TABLE + 4 * (k))

typedef struct TAG_PACKED_BMPS_HEADER {
    char Tag[4];  /* "BMPS" */
    uint32 Count; /* N; the offset table follows */
} TAG_PACKED_BMPS_HEADER;

/* Packs count files into buffer (size bytes) in the layout above. Returns
 * PACK_BMPS_OK with the file's length in *length, PACK_BMPS_EMPTY, or
 * PACK_BMPS_FULL at the first file that does not fit (nothing is written past
 * size; the buffer keeps what was written up to there). */
unsigned int MBX_Pack_Bmps_Build(volatile char *buffer, uint32 size, const TAG_OSD_PACKED_FILES *files,
                                 uint32 count, uint32 *length);
/* Adds a file to a registry of PACKED_BMPS_MAX_FILES entries (the remote's or
 * the overlay's): returns the new count, or PACK_BMPS_FULL when it is full. */
int MBX_Pack_Bmps_Add(TAG_OSD_PACKED_FILES *files, uint32 *count, const char *pFile_Addr, unsigned int File_Size);

extern TAG_OSD_PACKED_FILES ROsd_Files[PACKED_BMPS_MAX_FILES];
extern uint32 ROsd_Count;
extern volatile char ROsd_Bmp_Buffer[PACKED_BMPS_SIZE];

void MBX_ROsd_Pack_Bmps_Open(void);
int MBX_ROsd_Pack_Bmps(const char *pFile_Addr, unsigned int File_Size);
int MBX_ROsd_Pack_Bmps_Send(void);
void MBX_ROsd_Pack_Bmps_Close(void);

/* ---- Video overlay ------------------------------------------------------------- */

/* Canvases: 160 x 120 pixels of 16 bits, bit 15 transparent, then 5 bits
 * each of red, green and blue. */
#define OSD_WIDTH MBX_VIDEO_WIDTH
#define OSD_HEIGHT MBX_VIDEO_HEIGHT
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
void MBX_Osd_Blend_Half_Pairs(unsigned char *yuv, const uint32 *opaque, uint32 n);
void MBX_Mask_YUV(unsigned char *yuv, uint32 cb, uint32 cr);
void Draw_2_Rgb_Pixel_On_Yuv(unsigned char *yuv, const unsigned short *rgb);
void Draw_2_Rgb_Pixel_On_Yuv_0(unsigned char *yuv, const unsigned short *rgb);
void Draw_2_Rgb_Pixel_On_Yuv_1(unsigned char *yuv, const unsigned short *rgb);
void Draw_2_Rgb_Pixel_On_Yuv_2(unsigned char *yuv, const unsigned short *rgb);

/* Bitmaps and text. Bitmap files of 1, 2 or 4 bits per pixel with rows of
 * at most 80 bytes; a font block is a glyph count, a table of offsets from
 * the block's start, and one bitmap file per glyph (character 0x20 + k). */
#define OSD_BMP_MAX_ROW_BYTES 80

extern const char *Osd_Text_Char_Lib_Addr;
extern uint32 Osd_Text_Char_Lib_Len;
extern TAG_OSD_PACKED_FILES Osd_Files[PACKED_BMPS_MAX_FILES];
extern uint32 Osd_Count;
extern char Osd_Bmp_Buffer[PACKED_BMPS_SIZE];

int Compare_ID(const char *uc1, const char *uc2);
unsigned char Get_Bmp_Index(const unsigned char *ucBuf, int index, unsigned char BitCount);
/* Returns -1 for a refused file; in glyph mode the height when the glyph
 * must go to the next line and 0 when it lies outside the text area; else
 * the width. */
int MBX_Osd_Draw_Bitmap_To_Buffer(const char *pBmpBuffer, int x, int y, TAG_COLOR *cTransparent);
/* The same, reading nothing at or past pBmpBuffer + size: a file that does
 * not fit in size bytes is refused. */
int MBX_Osd_Draw_Bitmap_Sized(const char *pBmpBuffer, uint32 size, int x, int y, TAG_COLOR *cTransparent);
void MBX_Osd_Set_Text_Font(const char *pcb, unsigned int clen);
int MBX_Osd_Draw_Text(int x, int y, const char *fmt, ...) MBX_PRINTF(3, 4);
void MBX_Osd_Pack_Bmps_Open(void);
int MBX_Osd_Pack_Bmps(const char *pFile_Addr, unsigned int File_Size);
int MBX_Osd_Pack_Bmps_Send(void);
void MBX_Osd_Pack_Bmps_Close(void);
void MBX_Osd_Draw_Bitmap(char BmpIndex, int x, int y, TAG_COLOR *cTransparent);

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
