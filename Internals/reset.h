/*
 * Each runtime file's globals back to their start values, the state the
 * loader leaves them in. Host builds only: a test process runs the runtime
 * again and again, and its fixture calls every one of these between tests.
 * Each routine sits beside the globals it resets.
 */
#ifndef RESET_H
#define RESET_H

#if !defined(MBX_TARGET)

#ifdef __cplusplus
extern "C" {
#endif

void MBX_Lifecycle_Reset(void);
void MBX_Device_Reset(void);
void MBX_Files_Reset(void);
void MBX_Text_Reset(void);
void MBX_Log_Reset(void);
void MBX_Settings_Reset(void);
void MBX_Rosd_Stream_Reset(void);
void MBX_Graphics_Reset(void);
void MBX_Images_Reset(void);
void MBX_Canvas_Reset(void);
void MBX_Compositor_Reset(void);
void MBX_Bitmap_Reset(void);
void MBX_Counter_Reset(void);
void MBX_Wav_Reset(void);
void MBX_Playback_Reset(void);
void MBX_Apu_Reset(void);
void MBX_Adc_Reset(void);
void MBX_Camera_Reset(void);
void MBX_Key_Edges_Reset(void);
void MBX_Sound_Memory_Reset(void);

#ifdef __cplusplus
}
#endif

#endif /* !MBX_TARGET */
#endif /* RESET_H */
