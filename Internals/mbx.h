/**
 * @file
 * The application API and the types shared by the whole runtime.
 * Applications include stdh.h, which brings this in.
 *
 * @defgroup app Application API
 * The calls an application is written with: plain verbs, C linkage, values
 * passed by value. Every one runs on the application's one thread; none may
 * be called from a per-frame routine (the overlay's compositor and the
 * application's camera routine run there), DebugPrint and the text widths
 * excepted.
 * @{
 * @defgroup app_contract The application contract
 * @defgroup app_devices Time, keys, motors, light and readings
 * @defgroup app_camera The camera
 * @defgroup app_files Files on the SD card
 * @defgroup app_log The log file
 * @defgroup app_graphics Drawing on the remote's screen
 * @defgroup app_images Images for the remote's screen
 * @defgroup app_audio Sound: playback and recording
 * @defgroup app_debug Debug print
 * @}
 *
 * @defgroup types Shared types
 * The types of the API, used by both layers.
 */
#ifndef MBX_H
#define MBX_H

#include <stdarg.h>
#include <stdint.h>

#include "layout/geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Shared types ------------------------------------------------------ */

/** @addtogroup types
 * @{ */

/**
 * Marks a routine whose argument format_index is a printf-style format.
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
/** C only: a truth value of one 32-bit word, as the firmware passes it;
 * any non-zero value tested counts as true. C++ uses its own bool. */
typedef enum {
    false = 0, ///< 0
    true = 1   ///< 1
} bool;
#endif

typedef unsigned char uint8; ///< Unsigned 8 bits.
/** Unsigned, a whole 32-bit word wide; the calls that return it deliver
 * only 16 significant bits (0 to 65535). */
typedef unsigned int uint16;
typedef unsigned int uint32; ///< Unsigned 32 bits.
/** A zero-terminated 8-bit string; the runtime never writes through it, so
 * string literals may be passed. */
typedef const char *String;
typedef unsigned short *WString; ///< A zero-terminated string of 16-bit characters (the firmware's path names).

/** Handle of an open file (application API): not negative for an open
 * file, negative when the open failed. */
typedef int32_t File;
/** Handle of an open file (runtime layer), the same as File; the log uses
 * -1 for "not open". */
typedef int32_t MBX_FileHandle;

/** A colour: 8 bits each of red, green and blue, and a transparency byte.
 * The application API takes it by value; the runtime layer takes a pointer
 * and reads it during the call only. */
typedef struct TAG_COLOR {
    uint8 R; ///< Red, 0 to 255.
    uint8 G; ///< Green, 0 to 255.
    uint8 B; ///< Blue, 0 to 255.
    /** Non-zero: transparent on the overlay (the camera shows); sent
     * unchanged to the remote, which shows the camera where its screen is
     * transparent. */
    uint8 Transparent;
} Color;
/** The same as Color: the runtime's calls name the structure's tag, in C too. */
typedef struct TAG_COLOR TAG_COLOR;

/** One registered image: where its file's bytes are, and how many. The
 * runtime keeps only the address: the bytes must stay until they are
 * packed and sent. */
typedef struct TAG_OSD_PACKED_FILES {
    const unsigned char *pFile_Addr; ///< The file's first byte; read only, so images may be constant data.
    uint32 File_Size;                ///< Its size in bytes.
} TAG_OSD_PACKED_FILES;

/** @} */

/* ---- Application contract: defined by the application ---------------------- */

/** @addtogroup app_contract
 * Three routines the application defines, with C linkage; only the
 * runtime's main loop calls them. After End the runtime closes its log file
 * and the video overlay and ends through the firmware's exit service; the
 * motors, the light, files, the remote's screen and sound are the
 * application's to close in End.
 * @{ */

/** Called once, before the first Run. */
void Start(void);
/** Called again and again, with nothing in between, for as long as it
 * returns true (any non-zero value); false ends the application. Called at
 * least once. It paces itself, usually with Sleep. */
bool Run(void);
/** Called once, after Run has returned false. */
void End(void);

/** @} */

/* ---- Device control -------------------------------------------------------- */

/** @addtogroup app_devices
 * Thin calls over the firmware's services. No result of the firmware is
 * examined; readings are returned as the firmware gave them, cut as stated.
 *
 * The remote's keys, as the key calls give them (the firmware's status word
 * shifted right by 8): key n is the mask KEY_n = 1 << n, status bit 8 + n.
 *
 * | Constant | Mask  | Status bit | The demo's use |
 * |----------|-------|------------|----------------|
 * | KEY_0    | 0x01  | 8          | a trigger      |
 * | KEY_1    | 0x02  | 9          |                |
 * | KEY_2    | 0x04  | 10         | a trigger      |
 * | KEY_3    | 0x08  | 11         | a trigger      |
 * | KEY_4 .. KEY_7 | 0x10 .. 0x80 | 12 .. 15 |    |
 * | KEY_8    | 0x100 | 16         | the stop key   |
 * | KEY_9 .. KEY_15 | 0x200 .. 0x8000 | 17 .. 23 | |
 *
 * Keys are read when asked; there are no key events. GetRemoteKeysPressed
 * and GetRemoteKeysReleased give the changes between two of their own
 * calls, so a press shorter than the time between two calls is missed.
 * @{ */

/** The key masks: KEY_n is key n, bit n of GetRemoteKeys. */
enum {
    KEY_0 = 0x0001,  ///< Status bit 8; the demo's first trigger.
    KEY_1 = 0x0002,  ///< Status bit 9.
    KEY_2 = 0x0004,  ///< Status bit 10; a trigger of the demo.
    KEY_3 = 0x0008,  ///< Status bit 11; a trigger of the demo.
    KEY_4 = 0x0010,  ///< Status bit 12.
    KEY_5 = 0x0020,  ///< Status bit 13.
    KEY_6 = 0x0040,  ///< Status bit 14.
    KEY_7 = 0x0080,  ///< Status bit 15.
    KEY_8 = 0x0100,  ///< Status bit 16; the demo's stop key (and `make demo`'s).
    KEY_9 = 0x0200,  ///< Status bit 17.
    KEY_10 = 0x0400, ///< Status bit 18.
    KEY_11 = 0x0800, ///< Status bit 19.
    KEY_12 = 0x1000, ///< Status bit 20.
    KEY_13 = 0x2000, ///< Status bit 21.
    KEY_14 = 0x4000, ///< Status bit 22.
    KEY_15 = 0x8000  ///< Status bit 23.
};

/** One count of timer 2 on the robot, in microseconds: 1 ms, as the
 * simulator counts by default (`--timer-tick`). */
#define TIMER_TICK_US 1000

/** Waits: the firmware sleeps us / 6 units (rounded down) of 6.25 ms, so
 * Sleep(n) lasts about n milliseconds, in steps of 6.25 ms: Sleep(6) is one
 * unit, Sleep(100) is 16 units (100 ms), and Sleep(1) to Sleep(5) do not
 * wait at all. The simulator's `--sleep-unit` sets the unit. */
void Sleep(uint32 us);
/** Restarts the firmware's timer 2 at 0; MBX_ResetTimer restarts the same timer. */
void ResetTimer(void);
/** The count of timer 2 since ResetTimer, low 16 bits: after 65535 it starts
 * again at 0. One count a millisecond in the simulator (`--timer-tick`); the
 * robot's tick is the firmware's. */
uint16 ReadTimer(void);
/** The whole count of timer 2 since ResetTimer (or the start), all 32 bits:
 * it wraps only after 2^32 counts, 49.7 days at TIMER_TICK_US. Use it, or
 * GetMilliseconds, for time stamps and timeouts longer than ReadTimer's
 * 65.5 s. */
uint32 ReadTimerLong(void);
/** Milliseconds since ResetTimer (or the start): ReadTimerLong at the
 * robot's tick of TIMER_TICK_US. Wraps after 49.7 days. Under the
 * simulator's `--timer-tick` of another length it counts that tick's counts
 * as milliseconds (the simulator warns). */
uint32 GetMilliseconds(void);
/** Takes control of the infrared light. */
void OpenIR(void);
/** Switches the infrared light on (state non-zero) or off. */
void SetIR(bool state);
/** Hands control of the infrared light back. */
void CloseIR(void);
/** The battery reading: the low 16 bits of the firmware's raw value shifted
 * right by 3, so 0 to 8191 (MBX_GetBatteryVoltage gives eight times this
 * scale). What a count means in volts is the firmware's; the simulator
 * answers `--battery` (default 40000 raw: 5000 here). */
int GetBatteryVoltage(void);
/** True when any key of the mask key is held (the key table above);
 * GetRemoteKeyStatus(0) is always false, GetRemoteKeyStatus(0x0C) is true
 * while 0x04 or 0x08 is held. */
bool GetRemoteKeyStatus(int key);
/** Every key held, one bit each (the key table above). */
int GetRemoteKeys(void);
/** The keys pressed since the last call of GetRemoteKeysPressed: held now
 * and not held then (the first call counts from the start, when no key was
 * held). One bit a key, as GetRemoteKeys. Has its own memory, apart from
 * GetRemoteKeysReleased's, so the two may be called in any order; a key
 * pressed and released again between two calls is not seen. */
int GetRemoteKeysPressed(void);
/** The keys released since the last call of GetRemoteKeysReleased: held
 * then and not held now. The first call reports none. */
int GetRemoteKeysReleased(void);
/** Takes the motors, both speeds 0. */
void OpenMotors(void);
/** The left track's speed: positive drives forward, negative back, 0 stops.
 * The value goes to the firmware unchanged; how fast a size is belongs to
 * the firmware (the demo drives with 99999999). Not checked against
 * OpenMotors. */
void SetLeftMotor(int speed);
/** The right track's speed, as SetLeftMotor. */
void SetRightMotor(int speed);
/** Both speeds: the left one first, then the right one. */
void SetMotors(int leftSpeed, int rightSpeed);
/** Stops both tracks (both speeds 0), then releases the motors. */
void CloseMotors(void);
/** The left motor's current: analogue channel 2, raw, 16 bits
 * (the simulator answers `--motor-current` while that motor runs). */
uint16 GetLeftMotorCurrent(void);
/** The right motor's current: analogue channel 3, raw, 16 bits. */
uint16 GetRightMotorCurrent(void);
/** Analogue channel channel (only its low 8 bits count: 0x102 reads channel
 * 2), raw, 16 bits; the simulator answers `--adc CH=VALUE`. */
int ReadADC(int channel);

/** @} */

/* ---- The camera ------------------------------------------------------------ */

/** @addtogroup app_camera
 * The camera's frames, one after another, handed to a routine of the
 * application's, about 30 times a second (`--fps` in the simulator).
 *
 * A frame is CAMERA_WIDTH x CAMERA_HEIGHT (160 x 120) pixels in YUV 4:2:2,
 * CAMERA_FRAME_BYTES (38,400) bytes, rows from the top, CAMERA_ROW_BYTES
 * (320) bytes a row. Each row is 80 pairs of pixels in 4 bytes: Y0 (the
 * brightness of the left pixel), U (blue difference, shared by the pair),
 * Y1 (the brightness of the right pixel), V (red difference, shared). The
 * pixel at (x, y) has its Y at byte y * 320 + x * 2, and its pair's U and V
 * at y * 320 + (x & ~1) * 2 + 1 and + 3. Values are BT.601 studio range: Y
 * 16 (black) to 235 (white), U and V 16 to 240 around 128 (grey); a camera
 * may reach 0 to 255.
 *
 * The routine runs in the firmware's per-frame context, between two
 * instructions of the main program, as an interrupt would:
 * - no call of the API or the runtime layer (no service call: no Log, no
 *   drawing, no Sleep, no keys, no motors), DebugPrint and the text widths
 *   excepted; pure computation on the frame and on the application's own
 *   variables;
 * - a time budget: it must return well within a frame's time. The
 *   simulator reports a routine that takes more than half of one (3.2
 *   million instructions at its 192 MHz and 30 frames a second);
 * - it hands results to the main loop through volatile words, one aligned
 *   32-bit word each (int or unsigned), which the main loop reads whole; a
 *   frame counter beside them tells the main loop a new frame has come.
 *   Several words written by one frame may be read half old, half new:
 *   the main loop reads the counter before and after, and again if it
 *   changed.
 * - the frame is the camera's own picture: the overlay, when it is open, is
 *   blended in after the routine returns. It must not be written, and is
 *   gone after the routine returns (copy what is needed).
 * @{ */

#define CAMERA_WIDTH       MBX_VIDEO_WIDTH       ///< Pixels in a camera frame's row: 160.
#define CAMERA_HEIGHT      MBX_VIDEO_HEIGHT      ///< Rows of a camera frame: 120.
#define CAMERA_ROW_BYTES   (MBX_VIDEO_WIDTH * 2) ///< Bytes of one row: 320.
#define CAMERA_FRAME_BYTES MBX_VIDEO_FRAME_BYTES ///< Bytes of one frame: 38,400.

/** An application's camera routine: yuv is the frame, width and height are
 * CAMERA_WIDTH and CAMERA_HEIGHT. */
typedef void (*CameraRoutine)(const unsigned char *yuv, int width, int height);

/** From the next camera frame on, the runtime calls fn once per frame
 * (SetCameraRoutine(0) stops the calls), whether the overlay is open or
 * not: with the overlay open its compositor calls fn before it blends,
 * without it the runtime attaches a small routine of its own. Frames of
 * another size than 160 x 120 are not handed over.
 *
 * The per-frame slot is one: MBX_Osd_Close (which the runtime's shutdown
 * calls), MBX_Graphics_Open, MBX_Graphics_Close and ZOPI_AttachVideoProc end
 * the calls too, as they end each other's routines; call SetCameraRoutine
 * again after them. MBX_Osd_Open keeps them going. */
void SetCameraRoutine(CameraRoutine fn);

/** Internal: the registered camera routine; null when none. */
extern volatile CameraRoutine Camera_Routine;
/** Internal: the per-frame routine that calls Camera_Routine while the
 * overlay is not open; the compositor calls it too. */
void MBX_Camera_Frame(unsigned long YUV, unsigned long w, unsigned long h);

/** @} */

/* `----` Files on the SD card `--------------------------------------------------` */

/** @addtogroup app_files
 * Files on the card, named with a drive letter and backslashes:
 * "A:\\Test\\Mobex.log" in C source. A name has at most
 * MBX_WIDE_PATH_LENGTH - 1 (511) characters; each 8-bit character is handed
 * to the firmware as the 16-bit character of the same value. Every call
 * passes the firmware's result on unexamined; the simulator's card is the
 * folder `--card DIR` (A:\\x\\y is DIR/x/y).
 * @{ */

/** Opens the file system; the firmware's result. Call it before the first file call. */
long int OpenFileSystem(void);
/** Closes the file system. */
void CloseFileSystem(void);
/** Creates the file and opens it for reading and writing: the open's handle,
 * negative when either failed (a failed create shows only there). */
long int CreateFile(String pathName);
/** Deletes the file; the firmware's result. */
long int DeleteFile(String pathName);
/** Opens an existing file: its handle, negative when the open failed. */
File OpenFile(String filename);
/** Closes the file. */
void CloseFile(File f);
/** Moves to byte pos from the file's start; the firmware's result. */
long int SeekFile(File f, long int pos);
/** Reads up to bufferLength bytes into buffer; the firmware stores how many
 * at bytesRead. Returns the firmware's result. */
long int ReadFile(File f, void *buffer, uint32 bufferLength, uint32 *bytesRead);
/** Writes bufferLength bytes of buffer (constant data, an embedded file,
 * needs no cast); the firmware stores how many went at bytesWritten (fewer
 * when the card is full). Returns the firmware's result. */
long int WriteFile(File f, const void *buffer, uint32 bufferLength, uint32 *bytesWritten);
/** Writes what the firmware holds of the file to the card; its result. */
long int FlushFile(File f);

/** @} */

/* ---- Log file -------------------------------------------------------------- */

/** @addtogroup app_log
 * One log file, A:\\Test\\Mobex.log, started afresh at the first line of
 * each run, so it holds the current run only. The runtime writes lines of
 * its own into it: four for each frame Show sends ("    Write Attempt 0",
 * "      Waiting for Index n", "      Call k: Right Index n",
 * "    Send took k "), "  Frame send error - not successful in 10 attempts"
 * when the remote never answered, and lines at every playback
 * ("PLAYBACK TIME", "  File Opened NAME", "  Using Buffer") and recording
 * step ("  WAVE RECORD: ..."). The runtime closes the file after End.
 * @{ */

/** Writes one line: text formatted as the formatter does (MBX_PRINTF's
 * list), cut at 255 characters, then CR LF; flushed at once. Opens (and
 * first deletes) the log file at the run's first line; when that fails the
 * line is dropped and the next line tries again. */
void Log(String text, ...) MBX_PRINTF(1, 2);

/** @} */

/* ---- Remote display: graphics ---------------------------------------------- */

/** @addtogroup app_graphics
 * The remote's screen, 160 x 120 pixels. Each drawing call appends one
 * command to the frame being built; the screen changes when Show sends the
 * frame and the remote acknowledges it. The remote draws each frame over
 * the last one: start a new picture with ClearScreen or SetScreen.
 * Coordinates are sent as their low 16 bits and not checked.
 *
 * Limits that cut or drop without a word: a frame holds at most
 * ROSD_FRAME_SIZE (2048) bytes, 2032 of commands after the begin command
 * (a rectangle takes 13, a text 20 and its characters); a command that does
 * not fit is dropped. A text is cut at 255 characters.
 * @{ */

/** Size of DTBuffer: a DrawText text has at most 255 characters. */
#define MBX_DRAW_TEXT_BUFFER_SIZE 256

/** Internal: where DrawText formats its text; overwritten by every DrawText. */
extern char DTBuffer[MBX_DRAW_TEXT_BUFFER_SIZE];

/** Starts the first frame (with its begin command). Call once, before drawing. */
void OpenGraphics(void);
/** Clears the remote's screen and ends the display: the closing frame is
 * sent at once. Call in End. */
void CloseGraphics(void);
/** An outline of the rectangle from (lx, ty) to (rx, by) in the line width
 * of SetLineWidth, not a filled box. The width is 0 until the first
 * SetLineWidth (OpenGraphics does not set it), and an outline of width 0
 * draws nothing. */
void DrawRectangle(int lx, int ty, int rx, int by, Color rgba);
/** The same outline as DrawRectangle, byte for byte (SetLineWidth first),
 * not a filled box: the remote's filled
 * command is reached only through ClearRectangle. To fill, use SetScreen
 * and cut windows with ClearRectangle. */
void SetRectangle(int lx, int ty, int rx, int by, Color rgba);
/** Makes the rectangle transparent (filled, R G B 0, Transparent 1): the
 * remote shows the camera's picture there. */
void ClearRectangle(int lx, int ty, int rx, int by);
/** The width of later outlines, on the remote and the overlay alike: 1 to
 * 10; 0 counts as 1, and 10 or more, a negative width too, as 10. */
void SetLineWidth(int w);
/** Draws text at (x, y), the top left of its first glyph: fmt formatted as
 * the formatter does (MBX_PRINTF's list), cut at 255 characters, in the
 * colour of SetTextColor. The remote writes 8 x 16 glyphs 2 pixels apart
 * and moves a glyph that would reach x = 158 to the next line, at x = 2
 * (the text settings of MBX_Osd_Set_Text_Boundary and
 * MBX_Osd_Set_Text_Interval). Returns the text bytes in the command (its
 * characters and the terminating zero; 1 for an empty text), or 0 when the
 * command did not fit in the frame and was dropped. */
int DrawText(int x, int y, const char *fmt, ...) MBX_PRINTF(3, 4);
/** The colour of later texts, on the remote and the overlay alike (its
 * Transparent byte is stored as 0). The start colour is white. */
void SetTextColor(Color rgba);
/** Draws registered image imageIndex (RegisterImage's count - 1; only the
 * low 8 bits are sent, so 256 is image 0) with its top left at (x, y);
 * pixels of the colour transparent are left out. */
void DrawImage(int imageIndex, int x, int y, Color transparent);
/** Fills the whole screen with the colour. */
void SetScreen(Color rgba);
/** Makes the whole screen transparent: the remote shows the camera's
 * picture. The usual start of a new picture. */
void ClearScreen(void);
/** Sends the frame and waits until the remote acknowledges it: up to ten
 * sends, each followed by up to 100 polls 6.25 ms apart. A frame never
 * acknowledged is dropped with its drawing and the log gets "  Frame send
 * error - not successful in 10 attempts"; the application is not told. The
 * runtime logs four lines per frame sent (the log file's description). */
void Show(void);

/** The width in pixels of text on the remote's screen, on one line: 8 for
 * each character and the character interval (MBX_Osd_Set_Text_Interval, 2
 * at the start) between two, so (8 + 2) * n - 2 for n characters; 0 for
 * an empty text. The text is taken as it is (not a format), cut at 255
 * characters as DrawText cuts it. To centre a text of width w at x =
 * (160 - w) / 2 - 2, the left boundary counted in. */
int GetTextWidth(const char *text);
/** How many characters of text the remote draws on the first line when
 * DrawText draws it at x: the first glyph goes to x + the left boundary and
 * a glyph whose right edge would reach the right boundary (158 at the
 * start) starts the next line (a line's first glyph always stays). Cut the
 * text there, or break it into lines. */
int GetTextFit(int x, const char *text);
/** The width in pixels of text on the overlay, on one line, in the font of
 * MBX_Osd_Set_Text_Font: each glyph's width, and the character interval
 * between two. A character outside 0x20 to 0x7F, or one the font lacks,
 * counts as MBX_Osd_Draw_Text draws it ('?', or a blank of 4 pixels). 0
 * without a font. Cut at 511 characters, as the overlay's text. */
int GetOsdTextWidth(const char *text);
/** How many characters of text MBX_Osd_Draw_Text draws on the first line
 * when drawn at x, in the overlay's font, as GetTextFit for the remote. 0
 * without a font. */
int GetOsdTextFit(int x, const char *text);

/** @} */

/* ---- Remote display: images ------------------------------------------------ */

/** @addtogroup app_images
 * Images for DrawImage: bitmap (BMP) files of 1, 2 or 4 bits per pixel,
 * registered in memory and sent to the remote together, packed into one
 * file of at most PACKED_BMPS_SIZE (49,152) bytes, a 4-byte table entry
 * per image included, PACKED_BMPS_MAX_FILES (256) images at most.
 * @{ */

/** Starts a new set of images (the previous set is forgotten). */
void OpenImageRegister(void);
/** Adds the image file of size bytes at image to the set; the bytes stay
 * the application's and must not change until CloseImageRegister. Returns
 * the number of images registered so far, so the image's index for
 * DrawImage is one less; PACK_BMPS_FULL (as an int) when 256 are there
 * already. */
int RegisterImage(const void *image, int size);
/** Packs the set and sends it to the remote (up to four tries), then empties
 * the set. The application is not told the outcome: a set too large, or a
 * transfer the remote refused, leaves the remote with no (or the old)
 * images. */
void CloseImageRegister(void);

/** @} */

/* ---- Audio ----------------------------------------------------------------- */

/** @addtogroup app_audio
 * One sound at a time: a playback or a recording. Playback keeps going only
 * while the application polls IsAudioPlaying, at least once per 4096 bytes
 * of sound (256 ms at 8000 16-bit samples a second, one channel; 23 ms at
 * 44,100 stereo). A recording moves one 64 ms block per WriteAudioData.
 * StopAudioRecording finishes a recording and stops a playback alike.
 * The runtime logs each step (the log file's description).
 * @{ */

/** Starts playing the WAV file filename (a card path, at most 255
 * characters). It must be PCM, 16 bits a sample, one or two channels, any
 * rate: a "fmt " chunk of 16 bytes, an optional "fact" chunk, then "data".
 * The name of the last recording (or playback) kept in RAM plays from
 * there. Returns false for a file that cannot be opened or played; a
 * playback that was running then goes on. */
bool StartAudioPlayback(const char *filename);
/** The poll that keeps playback going: refills the half of the buffer just
 * played. True while sound is playing; false once the file's end has been
 * played (or when nothing plays). */
bool IsAudioPlaying(void);
/** Starts recording the microphone into the WAV file filename (deleted
 * first): 8000 samples a second, 16 bits, one channel, a 44-byte header.
 * Up to WAVE_BUFFER_SIZE bytes (about 19 s) are kept in RAM as well, and
 * a playback of the same name comes from there. When the file cannot be
 * made, the recording goes on in RAM alone. Returns false only for a name
 * of more than 255 characters. A playback that was running is stopped. */
bool StartAudioRecording(const char *filename);
/** One step of the recording: stores the next 64 ms block if the microphone
 * has filled one. True while the recording goes on; false when it has
 * ended: out of room (the file is finished with what it holds) or not
 * recording. Call it more often than every 64 ms, or blocks are lost. */
bool WriteAudioData(void);
/** Ends the recording (writes the header's sizes and closes the file), or
 * stops the playback. */
void StopAudioRecording(void);
/** Starts playing the WAV of size bytes at wav, a whole file in memory (an
 * asset linked into the image, say), through the same playback: the same
 * header checks as StartAudioPlayback's, the same IsAudioPlaying poll,
 * stopped by StopAudioRecording. A recording that was running is finished
 * first. The bytes stay the application's and must not change while they
 * play. False for a null wav or bytes that are not a WAV this system plays;
 * a playback that was running then goes on. */
bool StartAudioPlaybackFromMemory(const void *wav, uint32 size);

/** @} */

/* ---- Debug print ----------------------------------------------------------- */

/** @addtogroup app_debug
 * @{ */

/** Size of the text of one DebugPrint: 255 characters and the terminating zero. */
#define DEBUG_PRINT_SIZE 256

/** A print for debugging: fmt formatted as Log formats it (MBX_PRINTF's
 * list), cut at 255 characters. On the robot it goes nowhere: no card, no
 * radio, only the formatting's time. The simulator shows it on standard
 * error, in the trace (`debug_print`) and on the live page, with the
 * virtual time and the line of the call. It calls no firmware service, so
 * the camera routine may call it too (each call costs the formatting's
 * time in the routine's budget). */
void DebugPrint(const char *fmt, ...) MBX_PRINTF(1, 2);
/** Internal: where DebugPrint's text goes, with the address DebugPrint
 * returns to; does nothing, and the simulator watches its entry. */
void MBX_Debug_Text(const char *text, unsigned int caller);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* MBX_H */
