/**
 * @file
 * The robot's RAM as the firmware hands it to a program image: the image is
 * loaded and entered at MBX_IMAGE_BASE, the main stack grows down from the
 * top of RAM, and an unmapped guard lies below the stack. The image (its
 * zeroed area included) must end at or below MBX_IMAGE_LIMIT.
 *
 * Plain numbers only: the linker script and the entry code include this
 * file through the C preprocessor, and the simulator maps its RAM by it.
 */
#ifndef MBX_LAYOUT_MEMORY_MAP_H
#define MBX_LAYOUT_MEMORY_MAP_H

/** @addtogroup internal
 * @{ */

#define MBX_IMAGE_BASE       0x00200000 ///< Where the image is loaded and entered.
#define MBX_RAM_END          0x00800000 ///< The end of RAM.
#define MBX_STACK_TOP        0x007FFFFC ///< Where the firmware leaves the stack pointer.
#define MBX_STACK_SIZE       0x00100000 ///< The main stack.
#define MBX_STACK_GUARD_SIZE 0x00010000 ///< Unmapped, right below the stack.

#define MBX_STACK_BASE  (MBX_RAM_END - MBX_STACK_SIZE) ///< The lowest address of the main stack.
#define MBX_IMAGE_LIMIT (MBX_STACK_BASE - MBX_STACK_GUARD_SIZE) ///< The image, its zeroed area included, ends at or below this address.

#if !defined(__ASSEMBLER__) && !defined(MBX_LINKER_SCRIPT)
#include "static_assert.h"
MBX_STATIC_ASSERT(MBX_IMAGE_LIMIT == 0x006F0000, "images end at or below 0x6F0000");
MBX_STATIC_ASSERT(MBX_STACK_TOP < MBX_RAM_END && MBX_STACK_TOP >= MBX_STACK_BASE, "the stack starts inside it");
#endif

/** @} */

#endif /* MBX_LAYOUT_MEMORY_MAP_H */
