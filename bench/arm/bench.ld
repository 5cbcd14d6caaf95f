/*
 * Layout of the benchmark images: code and data from 0x200000, as the
 * robot's images, so the simulator loads them the same way. Nothing runs
 * at the entry point; the benchmark calls routines by name. Preprocessed,
 * as the image's script: the regions are the memory map's.
 */
#define MBX_LINKER_SCRIPT
#include "layout/memory_map.h"

ENTRY(_start)

MEMORY
{
    IMAGE (rwx)  : ORIGIN = MBX_IMAGE_BASE, LENGTH = MBX_IMAGE_LIMIT - MBX_IMAGE_BASE
    STACK_GUARD  : ORIGIN = MBX_IMAGE_LIMIT, LENGTH = MBX_STACK_GUARD_SIZE
    STACK (rw)   : ORIGIN = MBX_STACK_BASE, LENGTH = MBX_STACK_SIZE
}

SECTIONS
{
    .text : { KEEP(*(.text.start)) *(.text .text.*) } >IMAGE
    .rodata : { *(.rodata .rodata.*) } >IMAGE
    .init_array : { *(.init_array .init_array.*) } >IMAGE
    . = ALIGN(4);
    .data : { *(.data .data.*) . = ALIGN(4); } >IMAGE
    .bss (NOLOAD) : { __bss_start__ = .; *(.bss .bss.* COMMON) . = ALIGN(8); __bss_end__ = .; } >IMAGE
    end = .;
    /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) *(.ARM.attributes) }
}
