/*
 * Entry point. The firmware jumps to the first byte of the image; the linker
 * script places this section there and refuses to link if it ever moves.
 */
#include "layout/memory_map.h"

    .syntax unified
    .arm
    .section .text.start, "ax", %progbits
    .global _start
    .type   _start, %function
_start:
    /* The image's stack starts at 0x7FFFFC; calls need 8-byte alignment
     * (LDRD/STRD on the stack), so main runs on 0x7FFFF8. */
    mov     sp, #MBX_RAM_END
    sub     sp, sp, #(MBX_RAM_END - MBX_STACK_TOP)
    bic     sp, sp, #7
    /* The application's static constructors, in order (the runtime has none). */
    ldr     r4, =__init_array_start
    ldr     r5, =__init_array_end
2:  cmp     r4, r5
    bhs     3f
    ldr     r3, [r4], #4
    blx     r3
    b       2b
3:  bl      main
    /* Should the exit service ever return: wait here for good. */
1:  b       1b
    .size   _start, . - _start
