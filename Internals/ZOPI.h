/**
 * @file
 * Firmware service stubs. Each raises trap 0xF0 or 0xF1 with its function
 * number; see ZOPI_services.h for the table and API_LIBs.S for the stub code.
 */
#ifndef ZOPI_H
#define ZOPI_H

/** @addtogroup internal
 * @{ */

/** The guard word passed in r3 with every request; the firmware checks it. */
#define ZOPI_GUARD_WORD 0x4D425831u

#ifndef __ASSEMBLER__

#ifdef __cplusplus
extern "C" {
#endif

/** A routine handed to the firmware that takes one 32-bit word. */
typedef void (*ZOPI_V1F)(unsigned int);
/** A routine handed to the firmware that takes two 32-bit words. */
typedef void (*ZOPI_V2F)(unsigned int, unsigned int);
/** A routine handed to the firmware that takes three 32-bit words: the
 * per-frame video routine, which receives the frame's address, width and
 * height. It runs between two instructions of the application, as an
 * interrupt would: it must return soon and call nothing of the API. */
typedef void (*ZOPI_V3F)(unsigned int, unsigned int, unsigned int);

/** Declares each stub of the service table. */
#define ZOPI_SERVICE(trap, number, name, result, params, words) result name params;
/** The stubs private to the stub module are not declared. */
#define ZOPI_PRIVATE_SERVICE(trap, number, name, result, params, words)
#include "ZOPI_services.h"

#ifdef __cplusplus
}
#endif

#endif /* __ASSEMBLER__ */

/** @} */
#endif /* ZOPI_H */
