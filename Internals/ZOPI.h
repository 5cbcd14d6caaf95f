/**
 * @file
 * Firmware service stubs. Each raises trap 0xF0 or 0xF1 with its function
 * number; see ZOPI_services.h for the table and API_LIBs.S for the stub code.
 */
#ifndef ZOPI_H
#define ZOPI_H

/* The guard word passed in r3 with every request; the firmware checks it. */
#define ZOPI_GUARD_WORD 0x4D425831u

#ifndef __ASSEMBLER__

#ifdef __cplusplus
extern "C" {
#endif

/* Routines handed to the firmware. The per-frame video routine is a V3F:
 * it receives the frame address, width and height as three 32-bit words. */
typedef void (*ZOPI_V1F)(unsigned int);
typedef void (*ZOPI_V2F)(unsigned int, unsigned int);
typedef void (*ZOPI_V3F)(unsigned int, unsigned int, unsigned int);

#define ZOPI_SERVICE(trap, number, name, result, params, words) result name params;
#define ZOPI_PRIVATE_SERVICE(trap, number, name, result, params, words)
#include "ZOPI_services.h"

#ifdef __cplusplus
}
#endif

#endif /* __ASSEMBLER__ */
#endif /* ZOPI_H */
