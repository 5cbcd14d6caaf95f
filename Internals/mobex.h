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

/* Motor_State: the bit set last handed to ZOPI_MotorCtrl by the MBX_ layer. */
#define MOTOR_RIGHT_ON      0x01
#define MOTOR_RIGHT_FORWARD 0x08 /* direction after the last non-zero speed: 1 if positive */
#define MOTOR_LEFT_ON       0x10
#define MOTOR_LEFT_FORWARD  0x80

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

#ifdef __cplusplus
}
#endif

#endif /* MOBEX_H */
