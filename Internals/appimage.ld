/*
 * The robot's program image: loaded and entered at 0x200000, one loadable
 * segment, zero-initialised data last (the loader clears it).
 * The runtime library is kept whole, so every routine and buffer is in the
 * image whether or not the application calls it.
 */
ENTRY(_start)

PHDRS
{
    image PT_LOAD FLAGS(7);
}

SECTIONS
{
    . = 0x200000;

    .text :
    {
        KEEP(*(.text.start))
        KEEP(*(.text.zopi))
        KEEP(*libmbxrt.a:*(.text .text.*))
        *(.text .text.*)
    } :image

    .rodata :
    {
        KEEP(*libmbxrt.a:*(.rodata .rodata.*))
        *(.rodata .rodata.*)
    } :image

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
    } :image

    . = ALIGN(4);
    __data_start = .;
    __erom = .;
    .data :
    {
        KEEP(*libmbxrt.a:*(.data .data.*))
        *(.data .data.*)
        . = ALIGN(4);
    } :image
    _edata = .;
    __bss_start__ = .;
    __app_end__ = .;

    .bss (NOLOAD) :
    {
        KEEP(*libmbxrt.a:*(.bss .bss.* COMMON))
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
    } :image
    __bss_end__ = .;

    ASSERT(_start == 0x200000, "the entry code must be the image's first byte")
    ASSERT(__bss_end__ <= 0x700000, "the image runs into the stack")

    /DISCARD/ :
    {
        *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) *(.ARM.attributes)
        /* The image ends through the exit service: destructors never run. */
        *(.fini_array*)
    }
}
