/*
 * Audio: the WAV stream (card file or RAM image), playback through the audio
 * output unit, recording from the microphone capture ring.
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

/* ---- The stream record ------------------------------------------------------ */

#define WAV_FLAG_PLAYBACK  0x1u
#define WAV_FLAG_RECORDING 0x2u
#define WAV_NAME_LENGTH    256 /* the name and its terminating zero */
#define WAV_NO_RAM_MAX     0x0FFFFFFFu /* capacity of a recording without RAM buffer */

typedef struct TAG_HANDLE {
    uint32 flag;            /* WAV_FLAG_PLAYBACK or WAV_FLAG_RECORDING; 0 when stopped */
    File FileHandle;        /* card file; negative when none is open */
    uint8 *pRamBuffer;      /* attached RAM buffer; null when none */
    uint32 RamMax;          /* its capacity */
    uint32 BufferOffset;    /* position in the RAM buffer */
    uint32 BufferCount;     /* valid bytes in it, at most RamMax */
    uint8 *pBuffer;         /* unused */
    uint32 FileSize;        /* RIFF size + 8 */
    uint32 FileLen;         /* RIFF size */
    uint32 FilePos;         /* offset of the first data byte */
    uint32 FileHeaderLen;   /* 44, or 56 with a fact chunk */
    uint32 DataLen;         /* data bytes: from the data chunk, or counted while recording */
    uint32 DataPos;         /* data bytes consumed or written so far */
    sWAVE_FORMAT sFmt;
    uint8 FileName[WAV_NAME_LENGTH]; /* names the image in the RAM buffer */
} TAG_HANDLE;

/* The stream record as the robot lays it out (pointers one word wide). */
MBX_STATIC_ASSERT(sizeof(void *) != 4 || offsetof(TAG_HANDLE, pBuffer) == 24, "stream record");
MBX_STATIC_ASSERT(sizeof(void *) != 4 || offsetof(TAG_HANDLE, sFmt) == 52, "stream record");
MBX_STATIC_ASSERT(sizeof(void *) != 4 || offsetof(TAG_HANDLE, FileName) == 68, "stream record");
MBX_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(TAG_HANDLE) == 324, "stream record");

typedef void (*PFNSEEK)(TAG_HANDLE *stream, uint32 offset);
typedef void (*PFNREAD)(TAG_HANDLE *stream, uint8 *buffer, uint32 length, uint32 *count);
typedef void (*PFNWRITE)(TAG_HANDLE *stream, const uint8 *buffer, uint32 length, uint32 *count);
typedef void (*PFNCLOSE)(TAG_HANDLE *stream);

#define WAVE_BUFFER_SIZE 307200 /* RAM image: about 19.2 s at 8000 16-bit samples/s */

/* The back end in use. Before the first start they are the RAM back end,
 * which with no buffer attached moves nothing. */
extern PFNSEEK pfnSeek;
extern PFNREAD pfnRead;
extern PFNWRITE pfnWrite;
extern PFNCLOSE pfnClose;

extern TAG_HANDLE *pAudio;          /* stream that playback or recording last started on */
extern uint32 WaveHeadBuffer[64];   /* header chunk scratch */
extern TAG_HANDLE Wave;             /* the application API's stream */
extern uint8 Wave_Buffer[WAVE_BUFFER_SIZE];

/* Which RAM image may stand in for its file. Wave_Image_Whole: the stream
 * whose RAM image holds every byte a playback of its FileName reads.
 * Wave_Image_Building: the stream whose card playback or recording is
 * mirroring a complete image so far. Null when none. */
extern TAG_HANDLE *Wave_Image_Whole;
extern TAG_HANDLE *Wave_Image_Building;

/* Card file back end. Reads and writes report what the card moved; the RAM
 * image copies as much of it as fits. */
void WAV_Seek(TAG_HANDLE *stream, uint32 offset);
void WAV_Read(TAG_HANDLE *stream, uint8 *buffer, uint32 length, uint32 *count);
void WAV_Write(TAG_HANDLE *stream, const uint8 *buffer, uint32 length, uint32 *count);
void WAV_Close(TAG_HANDLE *stream);

/* RAM back end. */
void Buffer_Seek(TAG_HANDLE *stream, uint32 offset);
void Buffer_Read(TAG_HANDLE *stream, uint8 *buffer, uint32 length, uint32 *count);
void Buffer_Write(TAG_HANDLE *stream, const uint8 *buffer, uint32 length, uint32 *count);
void Buffer_Close(TAG_HANDLE *stream);

void Wav_Read_ReadData(TAG_HANDLE *stream, uint8 *buffer, uint32 length, uint32 *count);
/* Fills the record from the image's header and leaves the stream at the
 * first data byte; false when the header is not one this system plays. */
bool Wav_Read_Header(TAG_HANDLE *stream);
bool Wav_Write_Finish(TAG_HANDLE *stream);

/* ---- Playback ------------------------------------------------------------------ */

#define AUDIO_BUFFER_SIZE 8192 /* two halves */
#define AUDIO_HALF_SIZE   4096

extern uint8 Audio_Buffer[AUDIO_BUFFER_SIZE];

bool MBX_WAV_Play(const char *pFileName, TAG_HANDLE *pWave);
void Copy_Data_To_Buffer(uint8 Index);
bool MBX_WAV_Is_Busy(TAG_HANDLE *Handle);
void MBX_WAV_Stop(TAG_HANDLE *Handle);

/* ---- Recording ----------------------------------------------------------------- */

#define WAV_RECORD_BLOCK 1024 /* one capture ring block per step */

bool MBX_WAV_Record(const char *pFileName, TAG_HANDLE *pWave);
bool MBX_WAV_Recording(TAG_HANDLE *Handle);

/* ---- Capture ring reader --------------------------------------------------------- */

#define ADC_BLOCK_SIZE  1024
#define ADC_LAST_BLOCK  7168 /* offset of the ring's last block */

extern volatile uint32 uiStartAddress; /* ring offset of the next block to hand out */

void Adc_Start(void);
void Adc_Stop(void);
uint32 Adc_Is_Fill_Data(void);
uint8 *Adc_Get_Recorded_Data_Address(void);
uint16 Adc_Get_Recorded_Data_Length(void);

#ifdef __cplusplus
}
#endif

#endif /* AUDIO_H */
