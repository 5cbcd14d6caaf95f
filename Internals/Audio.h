/**
 * @file
 * Audio: the WAV stream (card file or RAM image), playback through the audio
 * output unit, recording from the microphone capture ring.
 *
 * @defgroup rt_audio Sound: the WAV stream, playback and recording
 * @ingroup runtime
 * The runtime layer under StartAudioPlayback and the other sound calls of
 * the application API: one stream record (TAG_HANDLE) at a time plays or
 * records, from a card file or a RAM image. Everything else here is the
 * stream's machinery (@ref internal).
 */
#ifndef AUDIO_H
#define AUDIO_H

#include "layout/static_assert.h"
#include "layout/wav.h"
#include "mbx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The WAV file's layout: layout/wav.h. */

/** @addtogroup internal
 * @{ */

/* ---- The stream record ------------------------------------------------------ */

/** @name The stream record's state (TAG_HANDLE::flag)
 * @{ */
#define WAV_FLAG_PLAYBACK  0x1u ///< Playing.
#define WAV_FLAG_RECORDING 0x2u ///< Recording.
/** @} */
#define WAV_NAME_LENGTH    256 ///< A sound file's name and its terminating zero: 255 characters at most.
#define WAV_NO_RAM_MAX     0x0FFFFFFFu ///< The capacity of a recording without a RAM buffer.

/** One stream: a playback or a recording, of a card file, a RAM image or both. */
typedef struct TAG_HANDLE {
    uint32 flag;            ///< WAV_FLAG_PLAYBACK or WAV_FLAG_RECORDING; 0 when stopped.
    File FileHandle;        ///< The card file; negative when none is open.
    uint8 *pRamBuffer;      ///< The attached RAM buffer; null when none.
    uint32 RamMax;          ///< Its capacity.
    uint32 BufferOffset;    ///< The position in the RAM buffer.
    uint32 BufferCount;     ///< Valid bytes in it, at most RamMax.
    uint8 *pBuffer;         ///< Unused.
    uint32 FileSize;        ///< The RIFF size + 8.
    uint32 FileLen;         ///< The RIFF size.
    uint32 FilePos;         ///< The offset of the first data byte.
    uint32 FileHeaderLen;   ///< 44, or 56 with a fact chunk.
    uint32 DataLen;         ///< Data bytes: from the data chunk, or counted while recording.
    uint32 DataPos;         ///< Data bytes consumed or written so far.
    sWAVE_FORMAT sFmt;      ///< The sound's format.
    uint8 FileName[WAV_NAME_LENGTH]; ///< Names the image in the RAM buffer.
} TAG_HANDLE;

/* The stream record as the robot lays it out (pointers one word wide). */
MBX_STATIC_ASSERT(sizeof(void *) != 4 || offsetof(TAG_HANDLE, pBuffer) == 24, "stream record");
MBX_STATIC_ASSERT(sizeof(void *) != 4 || offsetof(TAG_HANDLE, sFmt) == 52, "stream record");
MBX_STATIC_ASSERT(sizeof(void *) != 4 || offsetof(TAG_HANDLE, FileName) == 68, "stream record");
MBX_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(TAG_HANDLE) == 324, "stream record");

/** A back end's seek: to byte offset of the file. */
typedef void (*PFNSEEK)(TAG_HANDLE *stream, uint32 offset);
/** A back end's read: up to length bytes, how many at count. */
typedef void (*PFNREAD)(TAG_HANDLE *stream, uint8 *buffer, uint32 length, uint32 *count);
/** A back end's write: length bytes, how many went at count. */
typedef void (*PFNWRITE)(TAG_HANDLE *stream, const uint8 *buffer, uint32 length, uint32 *count);
/** A back end's close. */
typedef void (*PFNCLOSE)(TAG_HANDLE *stream);

/** The RAM image's size: about 19.2 s at 8000 16-bit samples a second. */
#define WAVE_BUFFER_SIZE 307200

/** @name The back end in use
 * Before the first start they are the RAM back end, which with no buffer
 * attached moves nothing.
 * @{ */
extern PFNSEEK pfnSeek;   ///< Seek of the back end in use.
extern PFNREAD pfnRead;   ///< Read of the back end in use.
extern PFNWRITE pfnWrite; ///< Write of the back end in use.
extern PFNCLOSE pfnClose; ///< Close of the back end in use.
/** @} */

extern TAG_HANDLE *pAudio;          ///< The stream that playback or recording last started on.
extern uint32 WaveHeadBuffer[64];   ///< Scratch for the header's chunks.
extern TAG_HANDLE Wave;             ///< The application API's stream.
extern uint8 Wave_Buffer[WAVE_BUFFER_SIZE]; ///< The application API's RAM image.

/** @name Which RAM image may stand in for its file
 * Null when none.
 * @{ */
/** The stream whose RAM image holds every byte a playback of its FileName reads. */
extern TAG_HANDLE *Wave_Image_Whole;
/** The stream whose card playback or recording is mirroring a complete image so far. */
extern TAG_HANDLE *Wave_Image_Building;
/** @} */

/** @name The card file back end
 * Reads and writes report what the card moved; the RAM image copies as
 * much of it as fits.
 * @{ */
void WAV_Seek(TAG_HANDLE *stream, uint32 offset);                                 ///< Seeks the card file.
void WAV_Read(TAG_HANDLE *stream, uint8 *buffer, uint32 length, uint32 *count);        ///< Reads the card file.
void WAV_Write(TAG_HANDLE *stream, const uint8 *buffer, uint32 length, uint32 *count); ///< Writes the card file.
void WAV_Close(TAG_HANDLE *stream);                                               ///< Closes the card file.
/** @} */

/** @name The RAM back end
 * @{ */
void Buffer_Seek(TAG_HANDLE *stream, uint32 offset);                                 ///< Seeks the RAM image.
void Buffer_Read(TAG_HANDLE *stream, uint8 *buffer, uint32 length, uint32 *count);        ///< Reads the RAM image.
void Buffer_Write(TAG_HANDLE *stream, const uint8 *buffer, uint32 length, uint32 *count); ///< Writes the RAM image, as much as fits.
void Buffer_Close(TAG_HANDLE *stream);                                               ///< Closes the RAM image.
/** @} */

/** Reads sound bytes through the back end in use; *count is 0 when nothing came. */
void Wav_Read_ReadData(TAG_HANDLE *stream, uint8 *buffer, uint32 length, uint32 *count);
/** Fills the record from the image's header and leaves the stream at the
 * first data byte; false when the header is not one this system plays. */
bool Wav_Read_Header(TAG_HANDLE *stream);
/** Writes the header's sizes of a finished recording and closes it; false when a write failed. */
bool Wav_Write_Finish(TAG_HANDLE *stream);

/** @} */

/* ---- Playback ------------------------------------------------------------------ */

/** @addtogroup internal
 * @{ */
#define AUDIO_BUFFER_SIZE 8192 ///< The play buffer: two halves.
#define AUDIO_HALF_SIZE   4096 ///< One half: a poll must come before the unit has played one.

extern uint8 Audio_Buffer[AUDIO_BUFFER_SIZE]; ///< The audio unit's play buffer.
/** @} */

/** @addtogroup rt_audio
 * @{ */
/** StartAudioPlayback on the stream pWave: opens and walks the file (or its
 * RAM image), fills both halves and starts the audio unit. False for a file
 * that cannot be opened or played; a playback that ran goes on. */
bool MBX_WAV_Play(const char *pFileName, TAG_HANDLE *pWave);
/** @} */
/** @ingroup internal
 * The audio unit's fetch routine: refills half Index (0 or 1) from the stream. */
void Copy_Data_To_Buffer(uint8 Index);
/** @addtogroup rt_audio
 * @{ */
/** IsAudioPlaying on the stream Handle. */
bool MBX_WAV_Is_Busy(TAG_HANDLE *Handle);
/** StopAudioRecording on the stream Handle: finishes a recording, stops a playback. */
void MBX_WAV_Stop(TAG_HANDLE *Handle);
/** @} */

/* ---- Recording ----------------------------------------------------------------- */

/** @ingroup internal
 * One capture ring block per recording step: 64 ms at 8000 16-bit samples a second. */
#define WAV_RECORD_BLOCK 1024

/** @addtogroup rt_audio
 * @{ */
/** StartAudioRecording on the stream pWave (RAM image: pWave's own, or none). */
bool MBX_WAV_Record(const char *pFileName, TAG_HANDLE *pWave);
/** WriteAudioData on the stream Handle. */
bool MBX_WAV_Recording(TAG_HANDLE *Handle);
/** @} */

/* ---- Capture ring reader --------------------------------------------------------- */

/** @addtogroup internal
 * @{ */
/** @name The microphone's capture ring: 8 blocks the firmware fills in turn
 * @{ */
#define ADC_BLOCK_SIZE  1024 ///< One block of the ring.
#define ADC_LAST_BLOCK  7168 ///< The offset of the ring's last block.
/** @} */

extern volatile uint32 uiStartAddress; ///< The ring offset of the next block to hand out.

void Adc_Start(void);                        ///< Starts reading the ring at its first block.
void Adc_Stop(void);                         ///< Does nothing: the ring needs no stopping.
uint32 Adc_Is_Fill_Data(void);               ///< Non-zero when a whole block is ready.
uint8 *Adc_Get_Recorded_Data_Address(void);  ///< The ready block; moves on to the next.
uint16 Adc_Get_Recorded_Data_Length(void);   ///< Bytes the firmware has written into the block being filled.
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* AUDIO_H */
