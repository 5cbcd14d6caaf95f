/**
 * @file
 * The memory-mapped side of the platform seam. The runtime touches hardware
 * words only through these accessors: on the robot they are the fixed
 * addresses themselves, in the host build they point into a fake register
 * file (tests/fake). The trap stubs are the other half of the seam.
 */
#ifndef SEAM_H
#define SEAM_H

#include <stdint.h>

#include "layout/mmio.h"

#ifdef __cplusplus
extern "C" {
#endif

/** @addtogroup internal
 * @{ */

#if defined(MBX_TARGET)
/** The memory-mapped word at address. */
static inline volatile uint32_t *MBX_Mmio_Word(uint32_t address)
{
    return (volatile uint32_t *)(uintptr_t)address;
}
/** The memory-mapped bytes from address on. */
static inline volatile uint8_t *MBX_Mmio_Bytes(uint32_t address)
{
    return (volatile uint8_t *)(uintptr_t)address;
}
/** A guest address as the firmware stores it in its words (e.g. the capture
 * write position). */
static inline uint32_t MBX_Mmio_Address(const volatile void *p)
{
    return (uint32_t)(uintptr_t)p;
}
#else
volatile uint32_t *MBX_Mmio_Word(uint32_t address);
volatile uint8_t *MBX_Mmio_Bytes(uint32_t address);
uint32_t MBX_Mmio_Address(const volatile void *p);
#endif

#ifdef __cplusplus
}
#endif

/** Gives a variable its fixed symbol name on the robot only: names that
 * would collide with the host's C library (stdout). */
#if defined(MBX_TARGET)
#define MBX_TARGET_NAME(name) __asm__(name)
#else
#define MBX_TARGET_NAME(name)
#endif

/** @} */

#endif /* SEAM_H */
