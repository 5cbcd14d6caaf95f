/*
 * Audio output unit driver: clock, mode, volume, the two-half play buffer,
 * and the busy poll that refills it.
 */
#ifndef APU_H
#define APU_H

#include "mbx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The unit's register block at MBX_APU_BASE. */
typedef struct sApu {
    volatile uint32 APUCON;     /* bit 0 run; bit 16 reset/power-down */
    volatile uint32 PARCON;     /* bits 4, 5 set at open; bit 0 one channel */
    volatile uint32 VOLCON;     /* volume in bits 0-4 and 8-12 */
    volatile uint32 APUINT;     /* bit 0 first half played, bit 1 second half played */
    volatile uint32 RAMBSAD;    /* play buffer start */
    volatile uint32 THAD1;      /* end of the first half */
    volatile uint32 THAD2;      /* end of the second half */
    volatile uint32 CURAD;
    volatile uint32 EQGAIN0;
    volatile uint32 EQGAIN1;
    volatile uint32 FMCON;
    volatile uint32 APURAMBIST;
} sApu;

#define APUCON_RUN      0x00001u
#define APUCON_RESET    0x10000u
#define PARCON_MONO     0x01u
#define PARCON_OPEN     0x30u
#define APUINT_HALF0    0x01u
#define APUINT_HALF1    0x02u
#define APUINT_OPEN     0x30000u
#define APU_MAX_VOLUME  31
#define APU_CLOCKS_PER_SAMPLE 256
#define APU_DIVIDER_MASK 0x3FFu /* bits 0-9: divider - 1 */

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
