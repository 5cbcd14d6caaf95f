/* Entry of a benchmark image: nothing to do, the harness calls by name. */
    .section .text.start, "ax"
    .arm
    .global _start
_start:
    b _start
