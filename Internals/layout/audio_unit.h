/*
 * The audio output unit's register block at MBX_APU_BASE, and the bits of
 * the words that clock, enable and power it (addresses in mmio.h).
 */
#ifndef MBX_LAYOUT_AUDIO_UNIT_H
#define MBX_LAYOUT_AUDIO_UNIT_H

#include <stddef.h>

#include "static_assert.h"

typedef struct sApu {
    volatile unsigned int APUCON;     /* bit 0 run; bit 16 reset/power-down */
    volatile unsigned int PARCON;     /* bits 4, 5 set at open; bit 0 one channel */
    volatile unsigned int VOLCON;     /* volume in bits 0-4 and 8-12 */
    volatile unsigned int APUINT;     /* bit 0 first half played, bit 1 second half played */
    volatile unsigned int RAMBSAD;    /* play buffer start */
    volatile unsigned int THAD1;      /* end of the first half */
    volatile unsigned int THAD2;      /* end of the second half */
    volatile unsigned int CURAD;
    volatile unsigned int EQGAIN0;
    volatile unsigned int EQGAIN1;
    volatile unsigned int FMCON;
    volatile unsigned int APURAMBIST;
} sApu;

MBX_STATIC_ASSERT(offsetof(sApu, APUCON) == 0x00, "audio unit register block");
MBX_STATIC_ASSERT(offsetof(sApu, PARCON) == 0x04, "audio unit register block");
MBX_STATIC_ASSERT(offsetof(sApu, VOLCON) == 0x08, "audio unit register block");
MBX_STATIC_ASSERT(offsetof(sApu, APUINT) == 0x0C, "audio unit register block");
MBX_STATIC_ASSERT(offsetof(sApu, RAMBSAD) == 0x10, "audio unit register block");
MBX_STATIC_ASSERT(offsetof(sApu, THAD1) == 0x14, "audio unit register block");
MBX_STATIC_ASSERT(offsetof(sApu, THAD2) == 0x18, "audio unit register block");
MBX_STATIC_ASSERT(offsetof(sApu, APURAMBIST) == 0x2C, "audio unit register block");
MBX_STATIC_ASSERT(sizeof(sApu) == 0x30, "audio unit register block: twelve words");

#define APUCON_RUN      0x00001u
#define APUCON_RESET    0x10000u
#define PARCON_MONO     0x01u
#define PARCON_OPEN     0x30u
#define APUINT_HALF0    0x01u
#define APUINT_HALF1    0x02u
#define APUINT_OPEN     0x30000u
#define APU_VOLUME_MASK 0x1Fu /* each volume field */
#define APU_MAX_VOLUME  31
#define APU_CLOCKS_PER_SAMPLE 256

/* MBX_APU_CLOCK_DIV */
#define APU_DIVIDER_MASK 0x3FFu /* bits 0-9: divider - 1 */

/* MBX_CLOCK_CONFIG: bit 16 selects the fixed 192 MHz source; otherwise the
 * source is 27 MHz * (FBDV + 2) / ((INDV + 2) * NO), NO = 1, 2, 2, 4 by OTDV. */
#define APU_SOURCE_192MHZ 0x10000u
#define APU_FIXED_SOURCE  192000000u
#define APU_CLOCK_FBDV(w) (((w) >> 7) & 0x1FFu)
#define APU_CLOCK_OTDV(w) (((w) >> 5) & 0x3u)
#define APU_CLOCK_INDV(w) ((w) & 0x1Fu)

/* MBX_APU_ENABLE_A, MBX_APU_ENABLE_B and MBX_POWER_CONTROL */
#define APU_ENABLE_BIT 0x200u /* bit 9 of both enable words */
#define APU_POWER_DOWN 0x2u   /* bit 1 of the power word */

#endif /* MBX_LAYOUT_AUDIO_UNIT_H */
