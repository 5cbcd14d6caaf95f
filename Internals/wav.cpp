/*
 * WAV stream: one stream record reached through four operation pointers,
 * switched between a card file and a RAM buffer. With a card file and a RAM
 * buffer attached, every transfer is repeated on the RAM buffer at the same
 * position, so the buffer ends up holding an image of the file. The header
 * is read by a fixed chunk walk and written as 44 bytes.
 */
#include "Audio.h"
#include "ZOPI.h"
#include "mobex.h"
#include "reset.h"

#include <stddef.h>

extern "C" {

PFNSEEK pfnSeek = Buffer_Seek;
PFNREAD pfnRead = Buffer_Read;
PFNWRITE pfnWrite = Buffer_Write;
PFNCLOSE pfnClose = Buffer_Close;

TAG_HANDLE *pAudio;
uint32 WaveHeadBuffer[64];
TAG_HANDLE Wave;
uint8 Wave_Buffer[WAVE_BUFFER_SIZE];

TAG_HANDLE *Wave_Image_Whole;
TAG_HANDLE *Wave_Image_Building;

#if !defined(MBX_TARGET)
void MBX_Wav_Reset(void)
{
    pfnSeek = Buffer_Seek;
    pfnRead = Buffer_Read;
    pfnWrite = Buffer_Write;
    pfnClose = Buffer_Close;
    pAudio = 0;
    MBX_Memory_Set(WaveHeadBuffer, 0, sizeof WaveHeadBuffer);
    MBX_Memory_Set(&Wave, 0, sizeof Wave);
    MBX_Memory_Set(Wave_Buffer, 0, sizeof Wave_Buffer);
    Wave_Image_Whole = 0;
    Wave_Image_Building = 0;
}
#endif

/* ---- RAM back end ---------------------------------------------------------- */

void Buffer_Seek(TAG_HANDLE *stream, uint32 offset)
{
    stream->BufferOffset = offset < stream->BufferCount ? offset : stream->BufferCount;
}

void Buffer_Read(TAG_HANDLE *stream, uint8 *buffer, uint32 length, uint32 *count)
{
    uint32 n = 0;
    if (stream->pRamBuffer && stream->BufferOffset < stream->BufferCount) {
        uint32 left = stream->BufferCount - stream->BufferOffset;
        n = length < left ? length : left;
        MBX_Memory_Copy(buffer, stream->pRamBuffer + stream->BufferOffset, n);
        stream->BufferOffset += n;
    }
    *count = n;
}

/* Cut at RamMax; what is cut away is reported as not taken. */
void Buffer_Write(TAG_HANDLE *stream, const uint8 *buffer, uint32 length, uint32 *count)
{
    uint32 n = 0;
    if (stream->pRamBuffer && stream->BufferOffset < stream->RamMax) {
        uint32 room = stream->RamMax - stream->BufferOffset;
        n = length < room ? length : room;
        MBX_Memory_Copy(stream->pRamBuffer + stream->BufferOffset, buffer, n);
        stream->BufferOffset += n;
        if (stream->BufferCount < stream->BufferOffset) {
            stream->BufferCount = stream->BufferOffset;
        }
        if (n && Wave_Image_Whole == stream) {
            Wave_Image_Whole = 0; /* changed under its name */
        }
    }
    *count = n;
}

void Buffer_Close(TAG_HANDLE *stream)
{
    (void)stream;
}

/* ---- Card file back end ----------------------------------------------------- */

void WAV_Seek(TAG_HANDLE *stream, uint32 offset)
{
    ZOPI_FS_FileSeek(stream->FileHandle, (long int)offset);
    if (stream->pRamBuffer) {
        stream->BufferOffset = offset < stream->RamMax ? offset : stream->RamMax;
    }
}

/* The RAM image copies what the card moved; when it runs out of room the
 * image can no longer stand in for the file. */
static void WAV_Mirror(TAG_HANDLE *stream, const uint8 *buffer, uint32 moved)
{
    uint32 taken = 0;
    Buffer_Write(stream, buffer, moved, &taken);
    if (taken < moved && Wave_Image_Building == stream) {
        Wave_Image_Building = 0;
    }
}

void WAV_Read(TAG_HANDLE *stream, uint8 *buffer, uint32 length, uint32 *count)
{
    unsigned int got = 0;
    ZOPI_FS_FileRead(stream->FileHandle, buffer, length, &got);
    if (got > length) {
        got = length;
    }
    if (stream->pRamBuffer) {
        WAV_Mirror(stream, buffer, got);
    }
    *count = got;
}

void WAV_Write(TAG_HANDLE *stream, const uint8 *buffer, uint32 length, uint32 *count)
{
    unsigned int put = 0;
    ZOPI_FS_FileWrite(stream->FileHandle, buffer, length, &put);
    if (put > length) {
        put = length;
    }
    if (stream->pRamBuffer) {
        WAV_Mirror(stream, buffer, put);
    }
    *count = put;
}

void WAV_Close(TAG_HANDLE *stream)
{
    if (stream->FileHandle >= 0) {
        ZOPI_FS_FileClose(stream->FileHandle);
        stream->FileHandle = -1;
    }
}

/* ---- Data and header --------------------------------------------------------- */

void Wav_Read_ReadData(TAG_HANDLE *stream, uint8 *buffer, uint32 length, uint32 *count)
{
    *count = 0;
    pfnRead(stream, buffer, length, count);
    stream->DataPos += *count;
    if (stream->DataPos > stream->DataLen) {
        stream->DataPos = stream->DataLen;
    }
}

static bool Wav_Read_Chunk(TAG_HANDLE *stream, uint32 offset, uint32 length)
{
    uint32 count = 0;
    pfnSeek(stream, offset);
    pfnRead(stream, (uint8 *)WaveHeadBuffer, length, &count);
    return count == length;
}

/* Little-endian 16-bit value at byte i of the scratch. */
static uint16_t Wav_Head_Half(uint32 i)
{
    const uint8 *b = (const uint8 *)WaveHeadBuffer;
    return (uint16_t)(b[i] | (b[i + 1] << 8));
}

bool Wav_Read_Header(TAG_HANDLE *stream)
{
    if (!Wav_Read_Chunk(stream, 0, sizeof(sRIFF_HEADER)) || WaveHeadBuffer[0] != WAV_ID_RIFF) {
        return false;
    }
    stream->FileLen = WaveHeadBuffer[1];
    stream->FileSize = stream->FileLen + 8;
    stream->BufferCount = stream->FileSize < stream->RamMax ? stream->FileSize : stream->RamMax;

    if (!Wav_Read_Chunk(stream, 12, sizeof(sFMT_BLOCK)) || WaveHeadBuffer[0] != WAV_ID_FMT ||
        WaveHeadBuffer[1] != sizeof(sWAVE_FORMAT) || Wav_Head_Half(8) != WAV_FORMAT_PCM) {
        return false;
    }
    stream->sFmt.wFormatTag = Wav_Head_Half(8);
    stream->sFmt.wChannels = Wav_Head_Half(10);
    stream->sFmt.dwSamplesPerSec = WaveHeadBuffer[3];
    stream->sFmt.dwAvgBytesPerSec = WaveHeadBuffer[4];
    stream->sFmt.wBlockAlign = Wav_Head_Half(20);
    stream->sFmt.wBitsPerSample = Wav_Head_Half(22);
    /* The unit plays 16-bit samples, one or two channels: anything else
     * would come out as noise. */
    if (stream->sFmt.wBitsPerSample != 16 || stream->sFmt.wChannels < 1 || stream->sFmt.wChannels > 2) {
        MBX_Log("  WAVE: %d-bit %d-channel sound cannot be played", (int)stream->sFmt.wBitsPerSample,
                (int)stream->sFmt.wChannels);
        return false;
    }

    if (!Wav_Read_Chunk(stream, 36, sizeof(sFACT_BLOCK))) {
        return false;
    }
    stream->FileHeaderLen = WAV_HEADER_LEN;
    /* A fact chunk is taken to be 12 bytes whatever its size field says. */
    if (WaveHeadBuffer[0] == WAV_ID_FACT) {
        if (!Wav_Read_Chunk(stream, 48, sizeof(sFACT_BLOCK))) {
            return false;
        }
        stream->FileHeaderLen = WAV_FACT_HEADER_LEN;
    }
    if (WaveHeadBuffer[0] != WAV_ID_DATA) {
        return false;
    }
    stream->DataLen = WaveHeadBuffer[1];
    stream->FilePos = stream->FileHeaderLen;
    stream->DataPos = 0;
    pfnSeek(stream, stream->FileHeaderLen);
    return true;
}

static bool Wav_Write_Words(TAG_HANDLE *stream, uint32 offset, uint32 length)
{
    uint32 count = 0;
    pfnSeek(stream, offset);
    pfnWrite(stream, (const uint8 *)WaveHeadBuffer, length, &count);
    return count == length;
}

/* A header that cannot be written whole ends the finish: the later parts
 * are not written, and the stream is closed all the same. */
bool Wav_Write_Finish(TAG_HANDLE *stream)
{
    bool whole = false;
    WaveHeadBuffer[0] = WAV_ID_RIFF;
    WaveHeadBuffer[1] = stream->DataLen + stream->FileHeaderLen - 8;
    WaveHeadBuffer[2] = WAV_ID_WAVE;
    if (Wav_Write_Words(stream, 0, sizeof(sRIFF_HEADER))) {
        WaveHeadBuffer[0] = WAV_ID_FMT;
        WaveHeadBuffer[1] = sizeof(sWAVE_FORMAT);
        WaveHeadBuffer[2] = stream->sFmt.wFormatTag + ((uint32)stream->sFmt.wChannels << 16);
        WaveHeadBuffer[3] = stream->sFmt.dwSamplesPerSec;
        WaveHeadBuffer[4] = stream->sFmt.dwAvgBytesPerSec;
        WaveHeadBuffer[5] = stream->sFmt.wBlockAlign + ((uint32)stream->sFmt.wBitsPerSample << 16);
        if (Wav_Write_Words(stream, 12, sizeof(sFMT_BLOCK))) {
            WaveHeadBuffer[0] = WAV_ID_DATA;
            WaveHeadBuffer[1] = stream->DataLen;
            /* A card recording can be longer than the RAM image holds. */
            uint32 size = stream->DataLen + stream->FileHeaderLen;
            stream->BufferCount = size < stream->RamMax ? size : stream->RamMax;
            whole = Wav_Write_Words(stream, 36, sizeof(sDATA_BLOCK));
        }
    }
    pfnClose(stream);
    if (Wave_Image_Building == stream) {
        Wave_Image_Building = 0;
        if (whole) {
            Wave_Image_Whole = stream;
        }
    }
    return whole;
}

} // extern "C"
