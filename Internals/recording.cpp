/*
 * Recording: the microphone capture ring into a 16-bit, 8000 Hz, one-channel
 * WAV file on the card, mirrored in the RAM image; into the RAM image alone
 * when the card cannot be used. Each step moves at most one complete ring
 * block; the stop writes the 44-byte header over the placeholder.
 */
#include "Audio.h"
#include "ZOPI.h"
#include "mobex.h"

extern "C" {

#define RECORD_RATE     8000
#define RECORD_BITS     16
#define RECORD_CHANNELS 1

static void Record_Format(sWAVE_FORMAT *f)
{
    f->wFormatTag = WAV_FORMAT_PCM;
    f->wChannels = RECORD_CHANNELS;
    f->dwSamplesPerSec = RECORD_RATE;
    f->wBitsPerSample = RECORD_BITS;
    f->dwAvgBytesPerSec = RECORD_CHANNELS * RECORD_RATE * RECORD_BITS / 8;
    f->wBlockAlign = RECORD_CHANNELS * RECORD_BITS / 8;
}

/* The RIFF, fmt and data headers. */
static const uint32 Record_Header_Parts[3] = {12, 24, 8};

/* Room for the header, written from the scratch as it stands; its count
 * decides where the data starts. */
static uint32 Record_Placeholder(TAG_HANDLE *pWave)
{
    uint32 pos = 0;
    for (uint32 i = 0; i < 3; i++) {
        uint32 count = 0;
        pfnSeek(pWave, pos);
        pfnWrite(pWave, (const uint8 *)WaveHeadBuffer, Record_Header_Parts[i], &count);
        pos += count;
    }
    return pos;
}

/* A refused name touches nothing. What ran on the stream before (a playback
 * or a recording) is stopped first, as StopAudioRecording would, so that no
 * file is left open behind the new one. */
bool MBX_WAV_Record(const char *pFileName, TAG_HANDLE *pWave)
{
    bool same = MBX_Str_Cmp(pFileName, (const char *)pWave->FileName);
    if (!same && MBX_Str_Length(pFileName) + 1 > WAV_NAME_LENGTH) {
        return false;
    }
    if (pWave->flag) {
        MBX_WAV_Stop(pWave);
    }
    pAudio = pWave;
    pWave->flag = (pWave->flag & ~WAV_FLAG_PLAYBACK) | WAV_FLAG_RECORDING;
    Record_Format(&pWave->sFmt);
    if (!same) {
        MBX_Memory_Copy(pWave->FileName, pFileName, (uint32)MBX_Str_Length(pFileName) + 1);
    }
    /* The RAM image is about to change under this name. */
    if (Wave_Image_Whole == pWave) {
        Wave_Image_Whole = 0;
    }
    Wave_Image_Building = 0;

    bool ram = pWave->pRamBuffer != 0;
    if (!ram) {
        pWave->RamMax = WAV_NO_RAM_MAX;
    }
    ZOPI_FS_Open();
    MBX_Log("  WAVE RECORD: FS_OPEN SUCCEEDED");
    MBX_Log("  WAVE RECORD: Deleting %s", pFileName);
    ZOPI_FS_FileDelete(MBX_Char_To_WChar(pFileName));
    MBX_Log("  WAVE RECORD: Opening %s", pFileName);
    bool card = false;
    if (ZOPI_FS_FileCreate(0, MBX_Char_To_WChar(pFileName)) >= 0) {
        pWave->FileHandle = (File)ZOPI_FS_FileOpen(MBX_Char_To_WChar(pFileName));
        if (pWave->FileHandle < 0) {
            MBX_Log("  WAVE RECORD: File Not Opened %d", (int)pWave->FileHandle);
        } else {
            MBX_Log("  WAVE RECORD: File Opened");
            card = true;
        }
    }
    if (!card && !ram) {
        pWave->flag = 0;
        return false;
    }
    if (card) {
        pfnSeek = WAV_Seek;
        pfnWrite = WAV_Write;
        pfnClose = WAV_Close;
    } else {
        pfnSeek = Buffer_Seek;
        pfnWrite = Buffer_Write;
        pfnClose = Buffer_Close;
    }
    Wave_Image_Building = ram ? pWave : 0;

    pWave->FilePos = Record_Placeholder(pWave);
    pWave->DataPos = 0;
    pWave->DataLen = 0;
    pWave->FileHeaderLen = WAV_HEADER_LEN;
    Adc_Start();
    return true;
}

/* One step: at most one complete block. A block the stream could not take
 * whole means the stream is out of room (the card, or the RAM image when it
 * is the only one): the recording is finished there with what it holds. */
bool MBX_WAV_Recording(TAG_HANDLE *Handle)
{
    if (!(Handle->flag & WAV_FLAG_RECORDING)) {
        return false;
    }
    if (!Adc_Is_Fill_Data()) {
        return true;
    }
    MBX_Log("  WAVE RECORD: ADC full... Writing (@%d)", MBX_GetTimer());
    uint32 count = 0;
    pfnWrite(Handle, Adc_Get_Recorded_Data_Address(), WAV_RECORD_BLOCK, &count);
    Handle->DataPos += count;
    Handle->DataLen += count;
    if (count < WAV_RECORD_BLOCK) {
        Wav_Write_Finish(Handle);
        Handle->flag = 0;
        return false;
    }
    return true;
}

/* ---- Application layer ---------------------------------------------------- */

bool StartAudioRecording(const char *filename)
{
    Wave.pRamBuffer = Wave_Buffer;
    Wave.RamMax = WAVE_BUFFER_SIZE;
    return MBX_WAV_Record(filename, &Wave);
}

bool WriteAudioData(void)
{
    return MBX_WAV_Recording(&Wave);
}

void StopAudioRecording(void)
{
    MBX_WAV_Stop(&Wave);
}

} // extern "C"
