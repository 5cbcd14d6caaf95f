/*
 * The application API and the types shared by the whole runtime.
 * Applications include stdh.h, which brings this in.
 */
#ifndef MBX_H
#define MBX_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Shared types ------------------------------------------------------ */

/*
 * Every call that takes a format checks it as printf would (-Wformat), so
 * argument types are checked at compile time. The formatter is smaller than
 * C's printf:
 *   conversions  %d %i %u %x %X %o %p %c %s %n %%; %s of a null pointer
 *                prints "(null)"
 *   flags        - + space # 0; width and precision, also as *
 *   qualifiers   h l L are read and ignored: every argument is one 32-bit word
 * Departures: there is no floating point (%f, %e, %g print as text and take
 * no argument, so every later argument shifts: the compiler cannot see this
 * one), %lld prints "%ld" and takes no argument, and any other unknown
 * conversion prints itself and takes no argument.
 */
#if defined(__GNUC__)
#define MBX_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#else
#define MBX_PRINTF(format_index, first_arg)
#endif

#ifndef __cplusplus
/* One 32-bit word, as the firmware ABI passes it; C++ code uses its own bool. */
typedef enum { false = 0, true = 1 } bool;
#endif

typedef unsigned char uint8;
typedef unsigned int uint16; /* a word wide; the calls returning it keep 16 bits */
typedef unsigned int uint32;
typedef const char *String; /* the runtime never writes through it, so literals pass */
typedef unsigned short *WString;

/* Handle of an open file: negative when the open failed. */
typedef int32_t File;
typedef int32_t MBX_FileHandle;

typedef struct TAG_COLOR {
    uint8 R;
    uint8 G;
    uint8 B;
    uint8 Transparent; /* non-zero: transparent on the overlay; sent as is to the remote */
} Color;
typedef struct TAG_COLOR TAG_COLOR; /* the runtime's calls name the tag, in C too */

/* One registered image: its file bytes in memory. */
typedef struct TAG_OSD_PACKED_FILES {
    const unsigned char *pFile_Addr; /* read only: images may live in the image's read-only data */
    uint32 File_Size;
} TAG_OSD_PACKED_FILES;

/* ---- Application contract: defined by the application ---------------------- */

void Start(void);
bool Run(void);
void End(void);

/* ---- Device control -------------------------------------------------------- */

void Sleep(uint32 us);
void ResetTimer(void);
uint16 ReadTimer(void);
void OpenIR(void);
void SetIR(bool state);
void CloseIR(void);
int GetBatteryVoltage(void);
bool GetRemoteKeyStatus(int key);
int GetRemoteKeys(void);
void OpenMotors(void);
void SetLeftMotor(int speed);
void SetRightMotor(int speed);
void SetMotors(int leftSpeed, int rightSpeed);
void CloseMotors(void);
uint16 GetLeftMotorCurrent(void);
uint16 GetRightMotorCurrent(void);
int ReadADC(int channel);

/* ---- Files on the SD card -------------------------------------------------- */

long int OpenFileSystem(void);
void CloseFileSystem(void);
long int CreateFile(String pathName);
long int DeleteFile(String pathName);
File OpenFile(String filename);
void CloseFile(File f);
long int SeekFile(File f, long int pos);
long int ReadFile(File f, void *buffer, uint32 bufferLength, uint32 *bytesRead);
long int WriteFile(File f, void *buffer, uint32 bufferLength, uint32 *bytesWritten);
long int FlushFile(File f);

/* ---- Log file -------------------------------------------------------------- */

void Log(String text, ...) MBX_PRINTF(1, 2);

/* ---- Remote display: graphics ---------------------------------------------- */

#define MBX_DRAW_TEXT_BUFFER_SIZE 256

extern char DTBuffer[MBX_DRAW_TEXT_BUFFER_SIZE];

void OpenGraphics(void);
void CloseGraphics(void);
void DrawRectangle(int lx, int ty, int rx, int by, Color rgba);
void SetRectangle(int lx, int ty, int rx, int by, Color rgba);
void ClearRectangle(int lx, int ty, int rx, int by);
void SetLineWidth(int w);
int DrawText(int x, int y, const char *fmt, ...) MBX_PRINTF(3, 4);
void SetTextColor(Color rgba);
void DrawImage(int imageIndex, int x, int y, Color transparent);
void SetScreen(Color rgba);
void ClearScreen(void);
void Show(void);

/* ---- Remote display: images ------------------------------------------------ */

void OpenImageRegister(void);
int RegisterImage(const void *image, int size);
void CloseImageRegister(void);

/* ---- Audio ----------------------------------------------------------------- */

/* Playback keeps going only while the application polls IsAudioPlaying, at
 * least once per 4096 bytes of sound (256 ms at 8000 16-bit samples/s).
 * A recording moves one 64 ms block per WriteAudioData; StopAudioRecording
 * finishes a recording and stops a playback alike. */
bool StartAudioPlayback(const char *filename);
bool IsAudioPlaying(void);
bool StartAudioRecording(const char *filename);
bool WriteAudioData(void);
void StopAudioRecording(void);

#ifdef __cplusplus
}
#endif

#endif /* MBX_H */
