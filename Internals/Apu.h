/*
 * Audio output unit driver: clock, mode, volume, the two-half play buffer,
 * and the busy poll that refills it.
 */
#ifndef APU_H
#define APU_H

#include "layout/audio_unit.h"
#include "mbx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*pfnFillBuffer)(uint8 Index);

extern sApu *Apu;
extern pfnFillBuffer FillBuffer;
extern volatile uint8 Apufg;        /* 1 after Apu_Stop, 0 after Apu_Start */
extern volatile uint8 ApuStopIndex; /* 0 more data follows; 1 or 2: that half holds the last */

void Apu_Open(uint32 sr, uint16_t chn);
void Apu_Close(void);
void Apu_Start(void);
void Apu_Stop(void);
void Apu_SetVolume(uint8 v);
bool Apu_Is_Busy(void);
void Apu_Register_Fetch_Data(pfnFillBuffer Addr);
void Apu_Set_Buffer(uint32 BufferAddr);
void Apu_Set_Buffer_Size(uint8 Index, uint16_t size);

#ifdef __cplusplus
}
#endif

#endif /* APU_H */
