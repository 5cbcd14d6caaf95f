/**
 * @file
 * Fixed addresses of the robot's memory-mapped words: the clock and power
 * control words, the audio output unit's register block, the peripheral
 * enable words, and the microphone capture ring with the firmware's word
 * that holds the ring address it writes next (ZOPI_GetAdcPosAddr returns
 * that word's address).
 */
#ifndef MBX_LAYOUT_MMIO_H
#define MBX_LAYOUT_MMIO_H

/** @addtogroup internal
 * @{ */

#define MBX_CLOCK_CONFIG      0xFFF0000Cu ///< Clock configuration (read only).
#define MBX_APU_CLOCK_DIV     0xFFF00014u ///< Bits 0-9: audio clock divider - 1.
#define MBX_POWER_CONTROL     0xFFF00018u ///< Bit 1: audio unit powered down.
#define MBX_APU_BASE          0xFFF0A000u ///< Audio output unit register block (audio_unit.h).
#define MBX_APU_ENABLE_A      0xFFF84000u ///< Bit 9: set at audio open.
#define MBX_APU_ENABLE_B      0xFFF84008u ///< Bit 9: set at open, cleared at power-down.
#define MBX_CAPTURE_POSITION  0xFFE75FF0u ///< Firmware word: ring address written next.
#define MBX_CAPTURE_RING      0xFFE76000u ///< Microphone capture ring.
#define MBX_CAPTURE_RING_SIZE 8192u ///< Bytes of the capture ring: 8 blocks of 1024.

/** @} */

#endif /* MBX_LAYOUT_MMIO_H */
