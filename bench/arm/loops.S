/*
 * The same three loops for robosim, for the bare emulator and for qemu-arm
 * (bench/robosim_bench.cpp): register arithmetic, word loads, word stores.
 * Plain routines of the procedure call standard.
 */
    .syntax unified
    .arm

/* Loops_Alu(passes): five instructions a pass, all in registers. */
    .section .text.Loops_Alu, "ax"
    .global Loops_Alu
Loops_Alu:
    mov r1, #0
    mov r2, #1
1:  add r1, r1, r2
    eor r2, r2, r1
    add r3, r1, r2
    subs r0, r0, #1
    bne 1b
    add r0, r1, r3
    bx lr

/* Loops_Load(buffer, words, rounds): sums the buffer's words, four
 * instructions a word. */
    .section .text.Loops_Load, "ax"
    .global Loops_Load
Loops_Load:
    push {r4, r5}
    mov r3, #0
1:  mov r4, r0
    mov r5, r1
2:  ldr ip, [r4], #4
    add r3, r3, ip
    subs r5, r5, #1
    bne 2b
    subs r2, r2, #1
    bne 1b
    mov r0, r3
    pop {r4, r5}
    bx lr

/* Loops_Store(buffer, words, rounds): fills the buffer a word at a time,
 * three instructions a word. */
    .section .text.Loops_Store, "ax"
    .global Loops_Store
Loops_Store:
    push {r4, r5}
1:  mov r4, r0
    mov r5, r1
2:  str r2, [r4], #4
    subs r5, r5, #1
    bne 2b
    subs r2, r2, #1
    bne 1b
    pop {r4, r5}
    bx lr

/* 2 MiB, as a frame's worth of clearing. */
    .section .bss.Loops_Buffer, "aw", %nobits
    .balign 8
    .global Loops_Buffer
Loops_Buffer:
    .space 2 * 1024 * 1024
    .global Loops_Buffer_End
Loops_Buffer_End:
