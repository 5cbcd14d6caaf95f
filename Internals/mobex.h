/**
 * @file
 * The runtime layer: the MBX_ calls and the runtime's global state.
 * Visible to applications as well, through stdh.h.
 *
 * @defgroup runtime Runtime layer
 * The MBX_ calls the application API is built on. An application may call
 * them too, and the video overlay is reached only through them. They take
 * colours by pointer (read during the call only). Like the application API
 * they run on the application's thread only: the per-frame routine the
 * firmware calls is the overlay's compositor (or the frame counter), and
 * calls none of them.
 * @{
 * @defgroup rt_lifecycle Start-up and shutdown
 * @defgroup rt_files Files
 * @defgroup rt_devices Devices
 * @defgroup rt_text Formatted text and strings
 * @defgroup rt_log The log file
 * @defgroup rt_settings Drawing settings of both displays
 * @defgroup rt_memory Memory fill and copy
 * @defgroup rt_remote The remote display's command stream and transport
 * @defgroup rt_images Packed images, for the remote and the overlay
 * @defgroup rt_overlay The video overlay
 * @defgroup rt_counter The frame counter
 * @}
 *
 * @defgroup internal Internals
 * Names the headers show because C cannot hide them: the firmware stubs,
 * the runtime's buffers and state, register layouts and the pixel routines
 * of the compositor. An application leaves them alone; their meaning may
 * change with the runtime.
 */
#ifndef MOBEX_H
#define MOBEX_H

#include "Seam.h"
#include "layout/card_path.h"
#include "layout/geometry.h"
#include "layout/motor_bits.h"
#include "layout/packed_bmps.h"
#include "layout/remote_frame.h"
#include "mbx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Display flag word ----------------------------------------------------- */

/** @addtogroup internal
 * @{ */

/** @name The display flag word Osd_Flag, shared by both displays
 * @{ */
#define OSD_FLAG_CANVAS_SELECT 0x01u ///< The drawing canvas is canvas 1 (clear: canvas 0); the other is shown.
#define OSD_FLAG_GLYPH_MODE    0x04u ///< The bitmap decoder is drawing a text glyph.
#define OSD_FLAG_WRAP_REQUEST  0x08u ///< The last glyph did not fit the line.
#define OSD_FLAG_SHOWN         0x10u ///< The overlay is shown: camera frames are blended.
#define OSD_FLAG_YUV_MASK      0x20u ///< The chroma gains are on.
#define OSD_FLAG_CMD_PENDING   0x40u ///< A sealed remote frame waits for its acknowledgement.
/** @} */

/** The display flag word (OSD_FLAG_*); 0 at start, and after MBX_Osd_Open
 * and the shutdown. Read by the per-frame compositor. */
extern volatile uint32 Osd_Flag;
/** Non-zero once MBX_Osd_Open has run: from then on the compositor, not a
 * routine of the camera's own, calls the application's camera routine. */
extern uint32 Osd_Opened;

/** @} */

/* ---- Lifecycle -------------------------------------------------------------- */

/** @addtogroup rt_lifecycle
 * The main loop calls Initialize, Start, Run until false, End, then
 * Uninitialize. Nothing here is for an application to call.
 * @{ */

/** Internal: the log file's handle; -1 while the log is not open. */
extern MBX_FileHandle Log_Handle;

/** Prepares the runtime (MBX_PrepareApp); called by the main loop before Start. */
void Initialize(void);
/** Shuts the runtime down (MBX_UnprepareApp); called by the main loop after End. Does not return on the robot. */
void Uninitialize(void);
/** Sets Log_Handle to -1. */
void MBX_PrepareApp(void);
/** The shutdown: MBX_Log_Close, MBX_Osd_Close, then the firmware's exit service. */
void MBX_UnprepareApp(void);
/** Closes the log file if it is open; no file call otherwise. */
void MBX_Log_Close(void);
/** Closes the video overlay: Osd_Flag = 0 and the per-frame routine (the
 * compositor or the frame counter) detached; done at every shutdown. */
void MBX_Osd_Close(void);

/** @} */

/* ---- Files ------------------------------------------------------------------ */

/** @addtogroup rt_files
 * The file calls of the application API under their runtime names, with the
 * same behaviour (paths as there), and the widening of a path.
 * @{ */

/** Internal: the most recently widened path, shared by file access and
 * audio; every widening overwrites it. */
extern unsigned short Wide_Char_Buf[MBX_WIDE_PATH_LENGTH];

/** Widens str into Wide_Char_Buf, each byte zero-extended, and returns the
 * buffer; valid until the next widening. A path of more than 511 characters
 * becomes the empty path, which the file calls refuse without asking the
 * firmware. */
unsigned short *MBX_Char_To_WChar(const char *str);
/** OpenFileSystem, with the firmware's result dropped. */
void MBX_FileSystem_Open(void);
/** CloseFileSystem. */
void MBX_FileSystem_Close(void);
/** CreateFile: create, then open; the open's handle. */
long int MBX_File_Create(const char *pathName);
/** DeleteFile. */
long int MBX_File_Delete(const char *pathName);
/** OpenFile. */
MBX_FileHandle MBX_File_Open(const char *filename);
/** CloseFile. */
void MBX_File_Close(MBX_FileHandle fh);
/** SeekFile. */
long int MBX_FS_FileSeek(long int fh, long int pos);
/** ReadFile. */
long int MBX_File_Read(MBX_FileHandle fh, void *buffer, uint32 bufferLength, uint32 *bytesRead);
/** WriteFile. */
long int MBX_File_Write(MBX_FileHandle fh, const void *buffer, uint32 bufferLength, uint32 *bytesWritten);
/** FlushFile. */
long int MBX_File_Flush(MBX_FileHandle fh);

/** @} */

/* ---- Device control ---------------------------------------------------------- */

/** @addtogroup rt_devices
 * The device calls under their runtime names. The motors differ from the
 * application API's: this layer switches them on and off with a direction
 * through one control bit set (MOTOR_*), and only the sign of a speed
 * counts.
 * @{ */

/** Internal: the bit set (MOTOR_*) last handed to the firmware's motor control by this layer. */
extern int32_t Motor_State;

/** Sleep. */
void MBX_Sleep(uint32 us);
/** ResetTimer (the same timer 2). */
void MBX_ResetTimer(void);
/** ReadTimer. */
uint16 MBX_GetTimer(void);
/** OpenIR. */
void MBX_OpenIRControl(void);
/** SetIR. */
void MBX_SetIRState(bool state);
/** CloseIR. */
void MBX_CloseIRControl(void);
/** The battery reading, the low 16 bits of the firmware's raw value, not
 * shifted: eight times GetBatteryVoltage's scale. */
uint16 MBX_GetBatteryVoltage(void);
/** GetRemoteKeys. */
int MBX_Key_GetStatus(void);
/** GetLeftMotorCurrent. */
uint16 MBX_Motor_GetLeftCurrent(void);
/** GetRightMotorCurrent. */
uint16 MBX_Motor_GetRightCurrent(void);
/** Takes the motors, both off: Motor_State = 0, sent. */
void MBX_Motor_Open(void);
/** The left motor on (speed non-zero) in the direction of its sign, or off
 * (0, the direction bit kept); the whole bit set is sent. */
void MBX_Motor_SetLeft(int speed);
/** The right motor, as MBX_Motor_SetLeft. */
void MBX_Motor_SetRight(int speed);
/** Does nothing: it sends nothing and leaves Motor_State as it is. Use
 * CloseMotors to stop and release the motors. */
void MBX_Motor_Close(void);

/** @} */

/* ---- Formatted text and strings --------------------------------------------- */

/** @addtogroup rt_text
 * The one formatter of the runtime (its conversions: MBX_PRINTF) and the
 * 8-bit string helpers. The C library's snprintf and vsnprintf are built
 * on MBX_Format.
 * @{ */

/** Size of MBX_Print_Buffer. */
#define MBX_PRINT_BUFFER_SIZE 512

/** Internal: the shared text scratch of MBX_Print and both displays' text;
 * its symbol is "stdout" on the robot. */
extern char MBX_Print_Buffer[MBX_PRINT_BUFFER_SIZE] MBX_TARGET_NAME("stdout");

/** Formats into buf with no bound, as applications may rely on: the caller
 * sizes buf for what it formats. Returns the characters written, the
 * terminating zero not counted. Prefer MBX_Format or snprintf. */
int kprintf(char *buf, const char *fmt, va_list args) MBX_PRINTF(2, 0);
/** The same engine, never writing more than size bytes (the terminating
 * zero included; nothing at all when size is 0). Returns the characters
 * written. */
int MBX_Format(char *buf, uint32 size, const char *fmt, va_list args) MBX_PRINTF(3, 0);
/** Formats into MBX_Print_Buffer, cut at 511 characters; returns the
 * characters written. Nothing is printed anywhere. */
int MBX_Print(const char *string, ...) MBX_PRINTF(1, 2);
/** True when the two strings are equal. */
bool MBX_Str_Cmp(const char *cmp1, const char *cmp2);
/** The index of the first pos in dest, or -1. */
int MBX_Str_Cpos(const char *dest, char pos);
/** The index of the first occurrence of the string pos in dest, or -1 (also for an empty pos). */
int MBX_Str_Pos(const char *dest, const char *pos);
/** The characters of src before its terminating zero. */
int MBX_Str_Length(const char *src);

/** @} */

/* ---- Log file --------------------------------------------------------------- */

/** @addtogroup rt_log
 * @{ */

/** Size of Log_Buffer: a log line has at most 255 characters. */
#define MBX_LOG_BUFFER_SIZE 256

/** Internal: where each log line is formatted. */
extern char Log_Buffer[MBX_LOG_BUFFER_SIZE];

/** Log, under the runtime's name: the runtime's own lines go through it. */
void MBX_Log(const char *text, ...) MBX_PRINTF(1, 2);
/** Opens the log file afresh: opens the file system, deletes A:\\Test\\Mobex.log, creates and opens it. */
void MBX_Log_Open(void);

/** @} */

/* ---- Drawing settings -------------------------------------------------------- */

/** @addtogroup rt_settings
 * Settings that both displays read when they paint or encode: the remote's
 * text and outline commands carry them, the overlay paints with them.
 * MBX_Osd_Open sets them to their start values again (but the line width
 * to 1).
 * @{ */

/** Internal: the outline width, 1 to 10; 0 at start, when outlines paint nothing until a width is set. */
extern uint32 Linewidth;
/** Internal: where text lines start, x; 2 at start. */
extern uint32 tLeftBoundary;
/** Internal: a glyph whose right edge would reach this x goes to the next line; 158 at start. */
extern uint32 tRightBoundary;
/** Internal: pixels between two glyphs; 2 at start. */
extern uint32 tCharInterval;
/** Internal: pixels between two text lines; 2 at start. */
extern uint32 tLineInterval;
/** Internal: the text colour; white at start. */
extern Color tColor;

/** SetLineWidth: 0 becomes 1, 10 or more becomes 10. */
void MBX_Osd_Set_Linewidth(unsigned int w);
/** The outline width. */
unsigned char MBX_Osd_Get_Linewidth(void);
/** Text lines start at x = lx and a glyph moves to the next line before its
 * right edge reaches 160 - rx (rx is the right margin's width). */
void MBX_Osd_Set_Text_Boundary(unsigned int lx, unsigned int rx);
/** ci pixels between glyphs, li between lines. */
void MBX_Osd_Set_Text_Interval(unsigned int ci, unsigned int li);
/** SetTextColor: R, G and B of *c; Transparent stored as 0. */
void MBX_Osd_Set_Text_Color(TAG_COLOR *c);

/** @} */

/* ---- Memory fill and copy ---------------------------------------------------- */

/** @addtogroup rt_memory
 * Plain counted loops, destination first, count in units of the routine's
 * width; a count of 0 touches nothing. The C library's memset and memcpy
 * use them.
 * @{ */

/** count 32-bit words of value; destination aligned to 4. */
void MBX_Memory_Set_W(void *destination, uint32 value, uint32 count);
/** count 16-bit halves of the low half of value; destination aligned to 2. */
void MBX_Memory_Set_HW(void *destination, uint32 value, uint32 count);
/** count bytes of the low byte of value. */
void MBX_Memory_Set(void *destination, uint32 value, uint32 count);
/** Copies count bytes, ascending, any alignment; the ranges must not overlap. */
void MBX_Memory_Copy(void *destination, const void *source, uint32 count);

/** @} */

/* ---- Remote display: command stream and transport ----------------------------- */

/** @addtogroup rt_remote
 * The frame under construction in CMD_Buf (its layout: layout/remote_frame.h)
 * and its acknowledged transport; the graphics calls of the application API
 * are built on these. A command is appended only when it and the frame's
 * end still fit in ROSD_FRAME_SIZE bytes; otherwise it is dropped.
 * @{ */

/** Internal: the frame under construction, header to trailer. */
extern volatile char CMD_Buf[ROSD_FRAME_SIZE];
/** Internal: where the next command byte goes. */
extern volatile unsigned char *pCmd;
/** Internal: the length of the sealed frame; 0 while one is being filled. */
extern unsigned short CMD_Length;
/** Internal: the index of the last sealed frame, 1 to 255; 0 before the first. */
extern unsigned char CMD_Index;

/** Starts a frame with the begin command (OpenGraphics). */
void MBX_ROsd_Open(void);
/** Seals the frame with the show command: end, trailer, length, sum and the
 * next index; it then waits for sending. Nothing when no frame is open. */
void MBX_ROsd_Show(void);
/** Appends the clear-screen command and seals the frame with the close command. */
void MBX_ROsd_Close(void);
/** The restart after an acknowledgement: an empty frame without begin command. */
void MBX_ROsd_Restart(void);
/** The outline command (DrawRectangle). */
void MBX_ROsd_Draw_Rectangle(int lx, int ty, int rx, int by, TAG_COLOR *rgba);
/** The filled command in the colour *rgba (not reachable from the
 * application API, whose SetRectangle draws an outline). */
void MBX_ROsd_Set_Rectangle(int lx, int ty, int rx, int by, TAG_COLOR *rgba);
/** The filled command, transparent (ClearRectangle). */
void MBX_ROsd_Clear_Rectangle(int lx, int ty, int rx, int by);
/** A text command: fmt formatted into MBX_Print_Buffer, with the current
 * text settings. Returns the text bytes in the appended command (characters
 * and zero), or 0 when no command was appended (no open frame, or no room
 * left in it). */
int MBX_ROsd_Draw_Text(int x, int y, const char *fmt, ...) MBX_PRINTF(3, 4);
/** The bitmap command: registered image BmpIndex at (x, y), pixels of *cTransparent left out. */
void MBX_ROsd_Draw_Bitmap(char BmpIndex, int x, int y, TAG_COLOR *cTransparent);
/** The screen command: the whole screen in *rgba (SetScreen). */
void MBX_ROsd_Set_Screen(TAG_COLOR *rgba);
/** The screen command, transparent (ClearScreen). */
void MBX_ROsd_Clear_Screen(void);
/** The scroll command: the remote moves the rectangle's pixels by (mx, my). */
void MBX_ROsd_ScrollRectangle(int lx, int ty, int rx, int by, int mx, int my);
/** The chroma-mask command with the gains Cb and Cr (64ths; 64 is unity). */
void MBX_ROsd_Yuv_Mask_Open(unsigned int Cb, unsigned int Cr);
/** The command that ends the chroma mask. */
void MBX_ROsd_Yuv_Mask_Close(void);

/** True when no sealed frame waits for its acknowledgement. */
bool MBX_ROsd_Is_Cmd_Sent(void);
/** The transport Show uses: up to time sends of the sealed frame, each
 * followed by up to 100 acknowledgement polls with MBX_Sleep(10) after each;
 * every step is logged (the log file's four lines per frame). True when the
 * remote acknowledged: the buffer is restarted for the next frame. */
bool MBX_ROsd_Send_Cmd_Times(unsigned int time);
/** Up to time sends with one poll each, no wait and no log; true when acknowledged. */
bool MBX_ROsd_Send_Cmd_Times_Wait(unsigned int time);
/** One send of a waiting frame and one poll, no wait and no log. */
void MBX_ROsd_Send_Cmd(void);
/** Sends the buffer once as it stands, without waiting for anything. */
void Debug_TransCmd(void);

/** @} */

/* ---- Remote display: images ---------------------------------------------------- */

/** @addtogroup rt_images
 * The packed-bitmap file: registered image files packed back to back behind
 * a table, sent to the remote (ROsd) or kept for the overlay (Osd).
 *
 * Layout, all numbers unsigned 32-bit little-endian:
 *
 * | Offset    | Holds |
 * |-----------|-------|
 * | 0         | "BMPS" |
 * | 4         | N, the number of files |
 * | 8         | N + 1 offsets from the file's start: entry k is file k, entry N the trailer |
 * | 12 + 4N   | the files back to back, no padding |
 * | entry N   | "ENDS" |
 * @{ */

/** @name Results of the packing operations
 * Returned as unsigned, or as int by the calls that return an int.
 * @{ */
#define PACK_BMPS_OK          0x80000000u ///< Packed (and sent).
#define PACK_BMPS_SEND_FAILED 0x80000001u ///< The remote refused the transfer four times.
#define PACK_BMPS_EMPTY       0x80000002u ///< No image was registered.
#define PACK_BMPS_FULL        0x80000003u ///< Too many images, or too many bytes for the file.
/** @} */

/* The packed-bitmap file's layout and its sizes: layout/packed_bmps.h. */

/** Packs count files into buffer (size bytes) in the layout above. Returns
 * PACK_BMPS_OK with the file's length in *length, PACK_BMPS_EMPTY, or
 * PACK_BMPS_FULL at the first file that does not fit (nothing is written
 * past size; the buffer keeps what was written up to there). */
unsigned int MBX_Pack_Bmps_Build(volatile char *buffer, uint32 size, const TAG_OSD_PACKED_FILES *files,
                                 uint32 count, uint32 *length);
/** Adds a file to a registry of PACKED_BMPS_MAX_FILES entries (the remote's or
 * the overlay's): returns the new count, or PACK_BMPS_FULL when it is full. */
int MBX_Pack_Bmps_Add(TAG_OSD_PACKED_FILES *files, uint32 *count, const char *pFile_Addr, unsigned int File_Size);

/** Internal: the images registered for the remote. */
extern TAG_OSD_PACKED_FILES ROsd_Files[PACKED_BMPS_MAX_FILES];
/** Internal: how many are registered. */
extern uint32 ROsd_Count;
/** Internal: where the remote's packed file is built. */
extern volatile char ROsd_Bmp_Buffer[PACKED_BMPS_SIZE];

/** OpenImageRegister: forgets the registered images. */
void MBX_ROsd_Pack_Bmps_Open(void);
/** RegisterImage: the count so far, or PACK_BMPS_FULL (as int) past 256. */
int MBX_ROsd_Pack_Bmps(const char *pFile_Addr, unsigned int File_Size);
/** Packs the registered images and transfers the file to the remote, up to
 * four times: PACK_BMPS_OK, PACK_BMPS_SEND_FAILED, PACK_BMPS_EMPTY or
 * PACK_BMPS_FULL (as int). */
int MBX_ROsd_Pack_Bmps_Send(void);
/** Forgets the registered images. */
void MBX_ROsd_Pack_Bmps_Close(void);

/** @} */

/* ---- Video overlay ------------------------------------------------------------- */

/** @addtogroup rt_overlay
 * Two canvases of 160 x 120 pixels, one drawn while the other is shown,
 * blended into the camera's frames by the per-frame compositor once
 * MBX_Osd_Open has attached it. A pixel is 16 bits: bit 15 transparent,
 * then 5 bits each of red, green and blue. Rectangles take their corners in
 * either order and are clipped to the canvas; a colour with a non-zero
 * Transparent byte paints transparent. The runtime closes the overlay after
 * End.
 * @{ */

#define OSD_WIDTH MBX_VIDEO_WIDTH   ///< Canvas width in pixels, 160.
#define OSD_HEIGHT MBX_VIDEO_HEIGHT ///< Canvas height in pixels, 120.
#define OSD_CANVAS_PIXELS (OSD_WIDTH * OSD_HEIGHT) ///< Pixels of one canvas.
#define OSD_CANVAS_BYTES (OSD_CANVAS_PIXELS * 2)   ///< Bytes of one canvas.
#define OSD_PAIRS (OSD_CANVAS_PIXELS / 2)          ///< Pixel pairs of one canvas (a frame's YUV 4:2:2 unit).
#define OSD_TRANSPARENT 0x8000u                    ///< The transparent pixel.

/** Internal: canvas 0 then canvas 1; the drawing one is chosen by OSD_FLAG_CANVAS_SELECT. */
extern unsigned short Rgb_Buf[2][OSD_CANVAS_PIXELS];
/** Internal: one row of scratch for scrolling. */
extern unsigned short Scroll_Buf[OSD_WIDTH];

/** The canvas pixel of a colour (OSD_TRANSPARENT when it is transparent). */
unsigned short MBX_Osd_Color_To_Pixel(const TAG_COLOR *rgba);
/** The canvas being drawn (not the one shown). */
unsigned short *MBX_Osd_Drawing_Canvas(void);
/** Fills the rectangle in *rgba. */
void MBX_Osd_Set_Rectangle(int lx, int ty, int rx, int by, TAG_COLOR *rgba);
/** Makes the rectangle transparent. */
void MBX_Osd_Clear_Rectangle(int lx, int ty, int rx, int by);
/** An outline of the rectangle, Linewidth pixels wide, inside its bounds. */
void MBX_Osd_Draw_Rectangle(int lx, int ty, int rx, int by, TAG_COLOR *rgba);
/** Fills the whole canvas in *rgba. */
void MBX_Osd_Set_Screen(TAG_COLOR *rgba);
/** Makes the whole canvas transparent. */
void MBX_Osd_Clear_Screen(void);
/** Moves the rectangle's pixels by (mx, my): what leaves the canvas is
 * dropped, the part left behind turns transparent. */
void MBX_Osd_ScrollRectangle(int lx, int ty, int rx, int by, int mx, int my);

/** Internal: the blue-difference gain of the chroma mask, in 64ths (64 is unity). */
extern uint32 Osd_Yuv_Mask_Cb;
/** Internal: the red-difference gain, in 64ths. */
extern uint32 Osd_Yuv_Mask_Cr;

/** Starts the overlay: both canvases transparent, Osd_Flag 0, line width 1,
 * the text settings at their start values, unity gains, and the compositor
 * attached as the firmware's per-frame routine. Nothing is blended until
 * the first MBX_Osd_Show. */
void MBX_Osd_Open(void);
/** Shows the drawing canvas on the camera's frames from the next frame on;
 * drawing goes on on a copy of it. */
void MBX_Osd_Show(void);
/** Scales the chroma of every camera frame by Cb/64 and Cr/64 before the
 * overlay is blended in (while the overlay is shown). */
void MBX_Osd_Yuv_Mask_Open(unsigned int Cb, unsigned int Cr);
/** Ends the chroma scaling. */
void MBX_Osd_Yuv_Mask_Close(void);
/** Internal: the per-frame compositor that MBX_Osd_Open hands to the
 * firmware: blends the shown canvas into the YUV 4:2:2 frame at YUV
 * (w x h pixels, 160 x 120). */
void MBX_Osd_Draw_Buffer_To_Yuv(unsigned long YUV, unsigned long w, unsigned long h);

/** @} */

/** @addtogroup internal
 * @{ */

/** @name The compositor's pixel routines
 * A frame pair is Y0, U, Y1, V; YUV triples are packed as
 * Y | U << 8 | V << 16, with OSD_HALF_SECOND marking the second pixel of a
 * half covered pair as the covering one.
 * @{ */
#define OSD_HALF_SECOND 0x01000000u ///< In a packed triple: the second pixel of the pair is the opaque one.
#define OSD_MIXED_OPAQUE 0x02000000u ///< A word of pairs of any kind: a triple below this, else a frame word...
#define OSD_MIXED_CLEAR 0xFFFFFFFFu  ///< ...or this, for a pair left uncovered (no frame word has V 255).
uint32 MBX_Osd_Pixel_To_Yuv(uint32 pixel);                                  ///< A canvas pixel as a packed YUV triple.
uint32 MBX_Osd_Camera_To_Yuv(uint32 y, uint32 u, uint32 v);                 ///< A camera sample as a packed triple.
uint32 MBX_Osd_Pair_To_Yuv_Word(uint32 first, uint32 second);               ///< Two canvas pixels as the frame's 4 bytes.
void MBX_Osd_Blend_Half_Pair(unsigned char *yuv, uint32 opaque);             ///< A pair of which one pixel is opaque.
void MBX_Osd_Blend_Half_Pairs(unsigned char *yuv, const uint32 *opaque, uint32 n); ///< n such pairs.
void MBX_Osd_Blend_Mixed_Pairs(unsigned char *yuv, const uint32 *word, uint32 n); ///< n pairs of any kind, a word each.
void MBX_Mask_YUV(unsigned char *yuv, uint32 cb, uint32 cr);                ///< Scales one pair's chroma by the gains.
void Draw_2_Rgb_Pixel_On_Yuv(unsigned char *yuv, const unsigned short *rgb);   ///< Blends two canvas pixels into a pair.
void Draw_2_Rgb_Pixel_On_Yuv_0(unsigned char *yuv, const unsigned short *rgb); ///< The same, both pixels opaque.
void Draw_2_Rgb_Pixel_On_Yuv_1(unsigned char *yuv, const unsigned short *rgb); ///< The same, the first pixel opaque.
void Draw_2_Rgb_Pixel_On_Yuv_2(unsigned char *yuv, const unsigned short *rgb); ///< The same, the second pixel opaque.
/** @} */

/** @} */

/** @addtogroup rt_overlay
 * @{ */

/** Bitmap files the overlay draws (1, 2 or 4 bits per pixel) have rows of
 * at most this many bytes: 160 pixels at 4 bits. A font block is a glyph
 * count, a table of offsets from the block's start, and one bitmap file per
 * glyph (character 0x20 + k); assets/font8x16.fnt is one. */
#define OSD_BMP_MAX_ROW_BYTES 80

/** Internal: the font block of MBX_Osd_Set_Text_Font. */
extern const char *Osd_Text_Char_Lib_Addr;
/** Internal: its size in bytes. */
extern uint32 Osd_Text_Char_Lib_Len;
/** Internal: the images registered for the overlay. */
extern TAG_OSD_PACKED_FILES Osd_Files[PACKED_BMPS_MAX_FILES];
/** Internal: how many. */
extern uint32 Osd_Count;
/** Internal: the overlay's packed file, which MBX_Osd_Draw_Bitmap reads. */
extern char Osd_Bmp_Buffer[PACKED_BMPS_SIZE];

/** Internal: true when the four characters at uc1 and uc2 are equal. */
int Compare_ID(const char *uc1, const char *uc2);
/** Internal: the colour index of pixel index of a row at ucBuf, BitCount bits a pixel. */
unsigned char Get_Bmp_Index(const unsigned char *ucBuf, int index, unsigned char BitCount);
/** Draws the bitmap file at pBmpBuffer with its top left at (x, y), pixels
 * of *cTransparent left out. Returns -1 for a refused file; in glyph mode
 * the height when the glyph must go to the next line and 0 when it lies
 * outside the text area; else the width. */
int MBX_Osd_Draw_Bitmap_To_Buffer(const char *pBmpBuffer, int x, int y, TAG_COLOR *cTransparent);
/** The same, reading nothing at or past pBmpBuffer + size: a file that does
 * not fit in size bytes is refused. */
int MBX_Osd_Draw_Bitmap_Sized(const char *pBmpBuffer, uint32 size, int x, int y, TAG_COLOR *cTransparent);
/** The font block of later texts, clen bytes at pcb; the bytes stay the
 * application's and must stay in memory. */
void MBX_Osd_Set_Text_Font(const char *pcb, unsigned int clen);
/** Draws fmt, formatted (MBX_PRINTF's list, cut at 511 characters), with
 * the font block in the text colour: the first glyph's top left at
 * (tLeftBoundary + x, y), a glyph that would reach the right boundary on
 * the next line (tLineInterval + 16 lower, at tLeftBoundary); characters
 * outside 0x20 to 0x7F draw as '?'. Returns the characters formatted.
 * Without a font nothing is drawn. */
int MBX_Osd_Draw_Text(int x, int y, const char *fmt, ...) MBX_PRINTF(3, 4);
/** Forgets the images registered for the overlay. */
void MBX_Osd_Pack_Bmps_Open(void);
/** Registers an image file for the overlay: the count so far (its index is
 * one less), or PACK_BMPS_FULL (as int) past 256. */
int MBX_Osd_Pack_Bmps(const char *pFile_Addr, unsigned int File_Size);
/** Packs the registered images into Osd_Bmp_Buffer: PACK_BMPS_OK,
 * PACK_BMPS_EMPTY or PACK_BMPS_FULL (as int). */
int MBX_Osd_Pack_Bmps_Send(void);
/** Forgets the registered images (the packed file stays). */
void MBX_Osd_Pack_Bmps_Close(void);
/** Draws packed image BmpIndex at (x, y), pixels of *cTransparent left out;
 * nothing for an index the packed file does not hold. */
void MBX_Osd_Draw_Bitmap(char BmpIndex, int x, int y, TAG_COLOR *cTransparent);

/** @} */

/** @addtogroup rt_counter
 * A per-frame routine that only counts camera frames, for an application
 * that wants the frame rate without the overlay. The other MBX_Graphics
 * calls do nothing.
 * @{ */

/** Internal: frames counted since MBX_Graphics_Open. */
extern volatile int Graphics_FrameCount;

/** Internal: the per-frame routine that counts. */
void Graphics_Frame(unsigned long YUV, unsigned long ulWidth, unsigned long ulHeight);
/** Starts the count at 0 and attaches the counting routine (in place of the compositor). */
void MBX_Graphics_Open(void);
/** Does nothing. */
void MBX_Graphics_Clear(void);
/** Does nothing. */
void MBX_Graphics_DrawBitmap(uint8 index, uint8 x, uint8 y);
/** Does nothing. */
void MBX_Graphics_Show(void);
/** Camera frames since MBX_Graphics_Open. */
int MBX_Graphics_GetFrameCount(void);
/** Detaches whatever per-frame routine is attached; the count stays. */
void MBX_Graphics_Close(void);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* MOBEX_H */
