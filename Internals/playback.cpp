/*
 * Playback: a PCM WAV file from the card, or from the RAM image when that
 * holds the whole of the same name, played through the audio unit's two
 * 4096-byte halves. The application's IsAudioPlaying poll refills the half
 * that has just been played.
 */
#include "Apu.h"
#include "Audio.h"
#include "ZOPI.h"
#include "mobex.h"
#include "reset.h"

extern "C" {

uint8 Audio_Buffer[AUDIO_BUFFER_SIZE];

/* The playback that was running when a new start began: put back if the
 * new file fails, closed once it has passed the walk. */
static TAG_HANDLE Play_Replaced;
static PFNSEEK Play_Replaced_Seek;
static PFNREAD Play_Replaced_Read;
static PFNCLOSE Play_Replaced_Close;

#if !defined(MBX_TARGET)
void MBX_Playback_Reset(void)
{
    MBX_Memory_Set(Audio_Buffer, 0, sizeof Audio_Buffer);
    MBX_Memory_Set(&Play_Replaced, 0, sizeof Play_Replaced);
    Play_Replaced_Seek = 0;
    Play_Replaced_Read = 0;
    Play_Replaced_Close = 0;
}
#endif

static void Play_Copy_Name(uint8 *name, const char *from)
{
    MBX_Memory_Copy(name, from, (uint32)MBX_Str_Length(from) + 1);
}

/* The new file failed: the playback that ran before goes on as it was. */
static void Play_Resume(TAG_HANDLE *running, TAG_HANDLE *pWave)
{
    if (!running) {
        return;
    }
    if (running == pWave) {
        MBX_Memory_Copy(pWave, &Play_Replaced, sizeof(TAG_HANDLE));
    }
    pfnSeek = Play_Replaced_Seek;
    pfnRead = Play_Replaced_Read;
    pfnClose = Play_Replaced_Close;
    pAudio = running;
}

/* The new file has taken over: the old one's file is closed. */
static void Play_Release(TAG_HANDLE *running, TAG_HANDLE *pWave)
{
    if (!running) {
        return;
    }
    if (running == pWave) {
        Play_Replaced_Close(&Play_Replaced);
    } else {
        Play_Replaced_Close(running);
        running->flag = 0;
    }
}

bool MBX_WAV_Play(const char *pFileName, TAG_HANDLE *pWave)
{
    /* One stream holds one thing at a time: a recording on it is finished. */
    if (pWave->flag & WAV_FLAG_RECORDING) {
        MBX_WAV_Stop(pWave);
    }
    MBX_Log("PLAYBACK TIME");
    bool from_ram = pWave->pRamBuffer && Wave_Image_Whole == pWave &&
                    MBX_Str_Cmp(pFileName, (const char *)pWave->FileName);
    if (!from_ram && MBX_Str_Length(pFileName) + 1 > WAV_NAME_LENGTH) {
        return false;
    }

    TAG_HANDLE *running = pAudio && (pAudio->flag & WAV_FLAG_PLAYBACK) && !Apufg ? pAudio : 0;
    if (running) {
        if (running == pWave) {
            MBX_Memory_Copy(&Play_Replaced, pWave, sizeof(TAG_HANDLE));
        }
        Play_Replaced_Seek = pfnSeek;
        Play_Replaced_Read = pfnRead;
        Play_Replaced_Close = pfnClose;
    }

    pAudio = pWave;
    pWave->flag = (pWave->flag & ~WAV_FLAG_RECORDING) | WAV_FLAG_PLAYBACK;
    if (from_ram) {
        MBX_Log("  Using Buffer");
        pfnSeek = Buffer_Seek;
        pfnRead = Buffer_Read;
        pfnClose = Buffer_Close;
    } else {
        pfnSeek = WAV_Seek;
        pfnRead = WAV_Read;
        pfnClose = WAV_Close;
        ZOPI_FS_Open();
        pWave->FileHandle = (File)ZOPI_FS_FileOpen(MBX_Char_To_WChar(pFileName));
        if (pWave->FileHandle < 0) {
            ZOPI_FS_Close();
            Play_Resume(running, pWave);
            return false;
        }
        MBX_Log("  File Opened %s", pFileName);
        Play_Copy_Name(pWave->FileName, pFileName);
        /* The RAM image now takes this file. */
        if (Wave_Image_Whole == pWave) {
            Wave_Image_Whole = 0;
        }
        Wave_Image_Building = pWave->pRamBuffer ? pWave : 0;
    }

    if (!Wav_Read_Header(pWave)) {
        pfnClose(pWave);
        if (Wave_Image_Building == pWave) {
            Wave_Image_Building = 0;
        }
        Play_Resume(running, pWave);
        return false;
    }
    Play_Release(running, pWave);

    Apu_Stop();
    Apu_Open(pWave->sFmt.dwSamplesPerSec, pWave->sFmt.wChannels);
    Apu_Register_Fetch_Data(Copy_Data_To_Buffer);
    Apu_Set_Buffer(MBX_Mmio_Address(Audio_Buffer));
    ApuStopIndex = 0;
    Copy_Data_To_Buffer(0);
    Copy_Data_To_Buffer(1);
    Apu_Start();
    return true;
}

/* Every byte a replay from RAM reads (the header walk's reads, which end 4
 * bytes past the header, and the data) was mirrored in full, and the RIFF
 * size the replay's walk will take lets it reach them. */
static void Play_Image_Done(TAG_HANDLE *s)
{
    if (Wave_Image_Building != s) {
        return;
    }
    Wave_Image_Building = 0;
    uint32 walked = s->FileHeaderLen + 4;
    uint32 end = s->FilePos + s->DataLen;
    uint32 need = end > walked ? end : walked;
    if (s->DataPos == s->DataLen && s->FileSize >= need) {
        Wave_Image_Whole = s;
    }
}

/* Once the last data is queued in one half, the unit still comes back to
 * the other before the poll can stop it: that half plays silence instead of
 * the sound it held. A second half queued with nothing left to play gets a
 * whole half of silence; a half that has been played keeps its bounds, which
 * the half now playing starts from. */
static void Play_Silence(uint8 Index)
{
    if (Index == 1) {
        Apu_Set_Buffer_Size(1, AUDIO_HALF_SIZE);
    }
    const uint32 base = Apu->RAMBSAD;
    uint32 from = Index ? Apu->THAD1 - base : 0;
    uint32 to = Index ? Apu->THAD2 - base : Apu->THAD1 - base;
    if (to > AUDIO_BUFFER_SIZE) {
        to = AUDIO_BUFFER_SIZE;
    }
    if (from < to) {
        MBX_Memory_Set(Audio_Buffer + from, 0, to - from);
    }
}

/* A read that delivers less than asked ends the data as well: the file (or
 * the image) is shorter than its data chunk says, and the playback must
 * still come to an end. */
void Copy_Data_To_Buffer(uint8 Index)
{
    if (ApuStopIndex != 0) {
        Play_Silence(Index);
        return;
    }
    TAG_HANDLE *s = pAudio;
    uint32 remaining = s->DataLen - s->DataPos;
    uint32 ask = remaining > AUDIO_HALF_SIZE ? AUDIO_HALF_SIZE : remaining;
    uint32 count = 0;
    Wav_Read_ReadData(s, Audio_Buffer + (Index ? AUDIO_HALF_SIZE : 0), ask, &count);
    Apu_Set_Buffer_Size(Index, (uint16_t)count);
    if (remaining <= AUDIO_HALF_SIZE || count < ask) {
        ApuStopIndex = (uint8)(Index + 1);
        Play_Image_Done(s);
    }
}

bool MBX_WAV_Is_Busy(TAG_HANDLE *Handle)
{
    if (Apu_Is_Busy()) {
        return true;
    }
    pfnClose(Handle);
    return false;
}

void MBX_WAV_Stop(TAG_HANDLE *Handle)
{
    if (Handle->flag & WAV_FLAG_PLAYBACK) {
        Apu_Stop();
        Apu_Close();
        pfnClose(pAudio);
    }
    if (Handle->flag & WAV_FLAG_RECORDING) {
        Wav_Write_Finish(Handle);
    }
    Handle->flag = 0;
}

/* ---- Application layer ---------------------------------------------------- */

bool StartAudioPlayback(const char *filename)
{
    Wave.pRamBuffer = Wave_Buffer;
    Wave.RamMax = WAVE_BUFFER_SIZE;
    return MBX_WAV_Play(filename, &Wave);
}

bool IsAudioPlaying(void)
{
    return MBX_WAV_Is_Busy(&Wave);
}

} // extern "C"
