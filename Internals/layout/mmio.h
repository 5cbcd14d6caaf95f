/*
 * Fixed addresses of the robot's memory-mapped words: the clock and power
 * control words, the audio output unit's register block, the peripheral
 * enable words, and the microphone capture ring with the firmware's word
 * that holds the ring address it writes next (ZOPI_GetAdcPosAddr returns
 * that word's address).
 */
#ifndef MBX_LAYOUT_MMIO_H
#define MBX_LAYOUT_MMIO_H

#define MBX_CLOCK_CONFIG      0xFFF0000Cu /* clock configuration (read only) */
#define MBX_APU_CLOCK_DIV     0xFFF00014u /* bits 0-9: audio clock divider - 1 */
#define MBX_POWER_CONTROL     0xFFF00018u /* bit 1: audio unit powered down */
#define MBX_APU_BASE          0xFFF0A000u /* audio output unit register block (audio_unit.h) */
#define MBX_APU_ENABLE_A      0xFFF84000u /* bit 9: set at audio open */
#define MBX_APU_ENABLE_B      0xFFF84008u /* bit 9: set at open, cleared at power-down */
#define MBX_CAPTURE_POSITION  0xFFE75FF0u /* firmware word: ring address written next */
#define MBX_CAPTURE_RING      0xFFE76000u /* microphone capture ring */
#define MBX_CAPTURE_RING_SIZE 8192u

#endif /* MBX_LAYOUT_MMIO_H */
