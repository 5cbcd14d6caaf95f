/**
 * @file
 * The audio output unit's register block at MBX_APU_BASE, and the bits of
 * the words that clock, enable and power it (addresses in mmio.h).
 */
#ifndef MBX_LAYOUT_AUDIO_UNIT_H
#define MBX_LAYOUT_AUDIO_UNIT_H

/** @addtogroup internal
 * @{ */

#include <stddef.h>

#include "static_assert.h"

/** The audio output unit's registers, at MBX_APU_BASE. */
typedef struct sApu {
    volatile unsigned int APUCON; ///< Bit 0 run; bit 16 reset/power-down.
    volatile unsigned int PARCON; ///< Bits 4, 5 set at open; bit 0 one channel.
    volatile unsigned int VOLCON; ///< Volume in bits 0-4 and 8-12.
    volatile unsigned int APUINT; ///< Bit 0 first half played, bit 1 second half played.
    volatile unsigned int RAMBSAD; ///< Play buffer start.
    volatile unsigned int THAD1; ///< End of the first half.
    volatile unsigned int THAD2; ///< End of the second half.
    volatile unsigned int CURAD; ///< The address being played.
    volatile unsigned int EQGAIN0; ///< Equaliser gains, first word.
    volatile unsigned int EQGAIN1; ///< Equaliser gains, second word.
    volatile unsigned int FMCON; ///< Format control.
    volatile unsigned int APURAMBIST; ///< Buffer self-test.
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

#define APUCON_RUN      0x00001u ///< APUCON: run.
#define APUCON_RESET    0x10000u ///< APUCON: reset and power down.
#define PARCON_MONO     0x01u ///< PARCON: one channel.
#define PARCON_OPEN     0x30u ///< PARCON: the bits set at open.
#define APUINT_HALF0    0x01u ///< APUINT: the first half has been played.
#define APUINT_HALF1    0x02u ///< APUINT: the second half has been played.
#define APUINT_OPEN     0x30000u ///< APUINT: the bits set at open.
#define APU_VOLUME_MASK 0x1Fu ///< Each volume field.
#define APU_MAX_VOLUME  31 ///< The loudest volume.
#define APU_CLOCKS_PER_SAMPLE 256 ///< Clock cycles of the unit per sample.

/* MBX_APU_CLOCK_DIV */
#define APU_DIVIDER_MASK 0x3FFu ///< Bits 0-9: divider - 1.

/* MBX_CLOCK_CONFIG: bit 16 selects the fixed 192 MHz source; otherwise the
 * source is 27 MHz * (FBDV + 2) / ((INDV + 2) * NO), NO = 1, 2, 2, 4 by OTDV. */
#define APU_SOURCE_192MHZ 0x10000u ///< MBX_CLOCK_CONFIG: the fixed 192 MHz source is selected.
#define APU_FIXED_SOURCE  192000000u ///< The fixed source, in Hz.
#define APU_CLOCK_FBDV(w) (((w) >> 7) & 0x1FFu) ///< MBX_CLOCK_CONFIG: the feedback divider FBDV.
#define APU_CLOCK_OTDV(w) (((w) >> 5) & 0x3u) ///< MBX_CLOCK_CONFIG: the output divider selector OTDV.
#define APU_CLOCK_INDV(w) ((w) & 0x1Fu) ///< MBX_CLOCK_CONFIG: the input divider INDV.

/* MBX_APU_ENABLE_A, MBX_APU_ENABLE_B and MBX_POWER_CONTROL */
#define APU_ENABLE_BIT 0x200u ///< Bit 9 of both enable words.
#define APU_POWER_DOWN 0x2u ///< Bit 1 of the power word.

/** @} */

#endif /* MBX_LAYOUT_AUDIO_UNIT_H */
