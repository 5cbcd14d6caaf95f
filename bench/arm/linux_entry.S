/*
 * The loops as a program of an ARM Linux user, for qemu-arm:
 *   bench_loops_linux alu|load|store COUNT
 * runs Loops_Alu(COUNT), or COUNT rounds over Loops_Buffer, then exits 0.
 */
    .syntax unified
    .arm
    .section .text.start, "ax"
    .global _start
_start:
    ldr r0, [sp, #8]        /* argv[1]: its first letter picks the loop */
    ldrb r5, [r0]
    ldr r0, [sp, #12]       /* argv[2]: the count */
    bl decimal
    mov r6, r0
    cmp r5, #'a'
    bleq Loops_Alu
    ldr r0, =Loops_Buffer
    ldr r1, =(2 * 1024 * 1024 / 4)
    mov r2, r6
    cmp r5, #'l'
    bleq Loops_Load
    ldr r0, =Loops_Buffer
    ldr r1, =(2 * 1024 * 1024 / 4)
    mov r2, r6
    cmp r5, #'s'
    bleq Loops_Store
    mov r0, #0
    mov r7, #1              /* exit */
    svc #0

/* The decimal number at r0, up to its first other character. */
decimal:
    mov r1, #0
1:  ldrb r2, [r0], #1
    sub r2, r2, #'0'
    cmp r2, #9
    bhi 2f
    add r1, r1, r1, lsl #2
    add r1, r2, r1, lsl #1
    b 1b
2:  mov r0, r1
    bx lr
    .ltorg
