/**
 * @file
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

/** @addtogroup internal
 * @{ */

/** The routine that refills half Index (0 or 1) of the play buffer. */
typedef void (*pfnFillBuffer)(uint8 Index);

extern sApu *Apu;                   ///< The unit's register block.
extern pfnFillBuffer FillBuffer;    ///< The registered refill routine.
extern volatile uint8 Apufg;        ///< 1 after Apu_Stop, 0 after Apu_Start.
extern volatile uint8 ApuStopIndex; ///< 0: more data follows; 1 or 2: that half holds the last.

/** Clocks the unit for sr samples a second, chn channels (1: one, else
 * two), resets and enables it, full volume. */
void Apu_Open(uint32 sr, uint16_t chn);
/** Takes the register block again; the unit is left as it is. */
void Apu_Close(void);
/** Starts playing the buffer. */
void Apu_Start(void);
/** Stops the unit. */
void Apu_Stop(void);
/** The volume of both channels, 0 to APU_MAX_VOLUME. */
void Apu_SetVolume(uint8 v);
/** The poll behind IsAudioPlaying: refills the half just played through
 * FillBuffer while data follows, silence after the last; true while the
 * unit runs. */
bool Apu_Is_Busy(void);
/** Registers the refill routine. */
void Apu_Register_Fetch_Data(pfnFillBuffer Addr);
/** The play buffer's address (its two halves back to back). */
void Apu_Set_Buffer(uint32 BufferAddr);
/** Half Index (0: the first, else the second) ends size bytes after the start of the buffer (the first) or the end of the first half. */
void Apu_Set_Buffer_Size(uint8 Index, uint16_t size);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* APU_H */
