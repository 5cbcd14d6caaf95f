/*
 * The robot's program image: loaded and entered at 0x200000, one loadable
 * segment, zero-initialised data last (the loader clears it).
 * The runtime library is kept whole, so every routine and buffer is in the
 * image whether or not the application calls it.
 * The build runs this file through the C preprocessor: the regions are the
 * memory map the simulator maps (layout/memory_map.h).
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

PHDRS
{
    image PT_LOAD FLAGS(7);
}

SECTIONS
{
    .text :
    {
        KEEP(*(.text.start))
        KEEP(*(.text.zopi))
        KEEP(*libmbxrt.a:*(.text .text.*))
        *(.text .text.*)
    } >IMAGE :image

    .rodata :
    {
        KEEP(*libmbxrt.a:*(.rodata .rodata.*))
        *(.rodata .rodata.*)
    } >IMAGE :image

    /* Static constructors, in priority order; _start calls each before
     * main. Kept by hand: they are referenced only through this table. */
    . = ALIGN(4);
    .init_array :
    {
        __init_array_start = .;
        KEEP(*(.preinit_array))
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } >IMAGE :image

    . = ALIGN(4);
    __data_start = .;
    __erom = .;
    .data :
    {
        KEEP(*libmbxrt.a:*(.data .data.*))
        *(.data .data.*)
        . = ALIGN(4);
    } >IMAGE :image
    _edata = .;
    __bss_start__ = .;
    __app_end__ = .;

    .bss (NOLOAD) :
    {
        KEEP(*libmbxrt.a:*(.bss .bss.* COMMON))
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
    } >IMAGE :image
    __bss_end__ = .;

    ASSERT(_start == MBX_IMAGE_BASE, "the entry code must be the image's first byte")

    /DISCARD/ :
    {
        *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) *(.ARM.attributes)
        /* The image ends through the exit service: destructors never run. */
        *(.fini_array*)
    }
}
