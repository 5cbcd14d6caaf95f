/*
 * Layout of the benchmark images: code and data from 0x200000, as the
 * robot's images, so the simulator loads them the same way. Nothing runs
 * at the entry point; the benchmark calls routines by name.
 */
ENTRY(_start)

SECTIONS
{
    . = 0x200000;
    .text : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : { *(.init_array .init_array.*) }
    . = ALIGN(4);
    .data : { *(.data .data.*) . = ALIGN(4); }
    .bss (NOLOAD) : { __bss_start__ = .; *(.bss .bss.* COMMON) . = ALIGN(8); __bss_end__ = .; }
    end = .;
    /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) *(.ARM.attributes) }
}
