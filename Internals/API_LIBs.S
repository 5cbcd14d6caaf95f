/*
 * The firmware's trap stubs, one per service of ZOPI_services.h.
 *
 * Each stub pushes r0-r3 and lr, so the stack pointer addresses the four
 * argument words; passes the function number in r1, the block's address in
 * r2 and the guard word in r3; raises its trap; drops the block and returns
 * with the firmware's r0. Seven instructions, no state.
 */
#include "ZOPI.h"

    .syntax unified
    .arm
    .section .text.zopi, "ax", %progbits
    .balign 4

    .macro ZOPI_STUB name, trap, number, visibility
    .\visibility \name
    .type   \name, %function
\name:
    stmfd   sp!, {r0-r3, lr}
    mov     r1, #\number
    mov     r2, sp
    ldr     r3, ZOPI_Guard
    svc     #\trap
    add     sp, sp, #16
    ldmfd   sp!, {pc}
    .size   \name, . - \name
    .endm

#define ZOPI_SERVICE(trap, number, name, result, params, words) ZOPI_STUB name, trap, number, global
#define ZOPI_PRIVATE_SERVICE(trap, number, name, result, params, words) ZOPI_STUB name, trap, number, local
#include "ZOPI_services.h"

    /* The one copy of the guard word, in reach of every stub's LDR. */
    .type   ZOPI_Guard, %object
ZOPI_Guard:
    .word   ZOPI_GUARD_WORD
    .size   ZOPI_Guard, 4
