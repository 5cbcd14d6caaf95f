/**
 * @file
 * The remote display's command frame, little-endian, nothing aligned:
 *
 *   offset  size    field
 *   0       4       "CMDS"
 *   4       3       byte sum of offsets 8 .. L-1, low 24 bits
 *   7       1       frame index 1..255
 *   8       2       frame length L, header to trailer
 *   10      L-14    commands; the last is the end command (3 or 4)
 *   L-4     4       "ENDS"
 *
 * Commands: code byte, then operands (s16/u16 little-endian, u8):
 *
 *   0  mask open     Cb u16, Cr u16                                      5
 *   1  mask close    -                                                   1
 *   2  begin         -                                                   1
 *   3  show (end)    -                                                   1
 *   4  close (end)   -                                                   1
 *   5  outline rect  lx ty rx by s16, R G B u8, line width u8           13
 *   6  filled rect   lx ty rx by s16, R G B T u8                        13
 *   7  text          n u16, left right char-gap line-gap s16,
 *                    R G B T u8, x y s16, n text bytes (zero included)  19+n
 *   8  bitmap        x y s16, R G B T u8, image index u8                10
 *   9  screen        R G B T u8                                          5
 *   10 scroll rect   lx ty rx by mx my s16                              13
 */
#ifndef MBX_LAYOUT_REMOTE_FRAME_H
#define MBX_LAYOUT_REMOTE_FRAME_H

/** @addtogroup internal
 * @{ */

#include "static_assert.h"

/* Command codes; each fixes its operands' size. */
#define ROSD_CMD_YUV_MASK_OPEN    0 ///< Command: chroma mask on, with two gains.
#define ROSD_CMD_YUV_MASK_CLOSE   1 ///< Command: chroma mask off.
#define ROSD_CMD_OPEN             2 ///< Command: begin a frame.
#define ROSD_CMD_SHOW             3 ///< Command: end the frame, show it.
#define ROSD_CMD_CLOSE            4 ///< Command: end the frame, close the display.
#define ROSD_CMD_DRAW_RECTANGLE   5 ///< Command: an outlined rectangle.
#define ROSD_CMD_SET_RECTANGLE    6 ///< Command: a filled rectangle.
#define ROSD_CMD_DRAW_TEXT        7 ///< Command: text.
#define ROSD_CMD_DRAW_BITMAP      8 ///< Command: a registered image.
#define ROSD_CMD_SET_SCREEN       9 ///< Command: the whole screen in one colour.
#define ROSD_CMD_SCROLL_RECTANGLE 10 ///< Command: move a rectangle's pixels.
#define ROSD_CMD_LAST             ROSD_CMD_SCROLL_RECTANGLE ///< The highest command code.

#define ROSD_FRAME_SIZE   2048 ///< A frame, header to trailer, never exceeds this.
#define ROSD_HEADER_SIZE  10 ///< "CMDS", sum (3), index, length (2).
#define ROSD_TRAILER_SIZE 4 ///< "ENDS".

/* Header byte map. */
#define ROSD_TAG_AT      0u ///< Offset of "CMDS".
#define ROSD_SUM_AT      4u ///< Offset of the 24-bit byte sum.
#define ROSD_INDEX_AT    7u ///< Offset of the frame index.
#define ROSD_LENGTH_AT   8u ///< Offset of the frame length.
#define ROSD_COMMANDS_AT 10u ///< Offset of the first command.
#define ROSD_SUMMED_FROM ROSD_LENGTH_AT ///< The sum covers length, commands and trailer.
#define ROSD_SUM_MASK    0xFFFFFFu ///< The sum keeps 24 bits.

/* Command sizes, code byte included, from their operand lists. */
#define ROSD_S16  2u ///< Bytes of a signed 16-bit operand.
#define ROSD_U16  2u ///< Bytes of an unsigned 16-bit operand.
#define ROSD_RGB  3u ///< Bytes of a colour without transparency.
#define ROSD_RGBT 4u ///< Bytes of a colour with its transparency byte.
#define ROSD_SIZE_YUV_MASK_OPEN    (1u + 2u * ROSD_U16) ///< Bytes of the mask-open command.
#define ROSD_SIZE_CODE_ONLY        1u ///< Bytes of a command without operands.
#define ROSD_SIZE_DRAW_RECTANGLE   (1u + 4u * ROSD_S16 + ROSD_RGB + 1u) ///< Bytes of the outline command.
#define ROSD_SIZE_SET_RECTANGLE    (1u + 4u * ROSD_S16 + ROSD_RGBT) ///< Bytes of the filled command.
#define ROSD_SIZE_DRAW_TEXT        (1u + ROSD_U16 + 4u * ROSD_S16 + ROSD_RGBT + 2u * ROSD_S16) ///< + n.
#define ROSD_SIZE_DRAW_BITMAP      (1u + 2u * ROSD_S16 + ROSD_RGBT + 1u) ///< Bytes of the bitmap command.
#define ROSD_SIZE_SET_SCREEN       (1u + ROSD_RGBT) ///< Bytes of the screen command.
#define ROSD_SIZE_SCROLL_RECTANGLE (1u + 6u * ROSD_S16) ///< Bytes of the scroll command.
#define ROSD_SIZE_TAIL             (ROSD_SIZE_CODE_ONLY + ROSD_TRAILER_SIZE) ///< End command and trailer.
/* The shortest sound frame: header, end command, trailer. */
#define ROSD_MIN_FRAME             (ROSD_HEADER_SIZE + ROSD_SIZE_TAIL) ///< The shortest sound frame: header, end command, trailer.

/* The size of a command by its (unsigned) code, text without its n bytes;
 * 0 for a code that is not one. */
/** The size of a command by its (unsigned) code, text without its n bytes; 0 for a code that is not one. */
#define ROSD_COMMAND_SIZE(code)                                                      \
    ((code) == ROSD_CMD_YUV_MASK_OPEN ? ROSD_SIZE_YUV_MASK_OPEN                      \
     : (code) == ROSD_CMD_DRAW_RECTANGLE ? ROSD_SIZE_DRAW_RECTANGLE                  \
     : (code) == ROSD_CMD_SET_RECTANGLE ? ROSD_SIZE_SET_RECTANGLE                    \
     : (code) == ROSD_CMD_DRAW_TEXT ? ROSD_SIZE_DRAW_TEXT                            \
     : (code) == ROSD_CMD_DRAW_BITMAP ? ROSD_SIZE_DRAW_BITMAP                        \
     : (code) == ROSD_CMD_SET_SCREEN ? ROSD_SIZE_SET_SCREEN                          \
     : (code) == ROSD_CMD_SCROLL_RECTANGLE ? ROSD_SIZE_SCROLL_RECTANGLE              \
     : (unsigned)(code) <= ROSD_CMD_LAST ? ROSD_SIZE_CODE_ONLY : 0u)

MBX_STATIC_ASSERT(ROSD_SUM_AT == ROSD_TAG_AT + 4, "sum follows the tag");
MBX_STATIC_ASSERT(ROSD_INDEX_AT == ROSD_SUM_AT + 3, "the index is the sum word's top byte");
MBX_STATIC_ASSERT(ROSD_LENGTH_AT == ROSD_INDEX_AT + 1, "length follows the index");
MBX_STATIC_ASSERT(ROSD_COMMANDS_AT == ROSD_LENGTH_AT + 2 && ROSD_COMMANDS_AT == ROSD_HEADER_SIZE,
                  "commands follow the 10-byte header");
MBX_STATIC_ASSERT(ROSD_SIZE_YUV_MASK_OPEN == 5, "mask open is 5 bytes");
MBX_STATIC_ASSERT(ROSD_SIZE_DRAW_RECTANGLE == 13, "outline rectangle is 13 bytes");
MBX_STATIC_ASSERT(ROSD_SIZE_SET_RECTANGLE == 13, "filled rectangle is 13 bytes");
MBX_STATIC_ASSERT(ROSD_SIZE_DRAW_TEXT == 19, "text is 19 bytes and its text");
MBX_STATIC_ASSERT(ROSD_SIZE_DRAW_BITMAP == 10, "bitmap is 10 bytes");
MBX_STATIC_ASSERT(ROSD_SIZE_SET_SCREEN == 5, "screen colour is 5 bytes");
MBX_STATIC_ASSERT(ROSD_SIZE_SCROLL_RECTANGLE == 13, "scroll is 13 bytes");
MBX_STATIC_ASSERT(ROSD_MIN_FRAME == 15, "the shortest frame is 15 bytes");
/* The longest frame sums to at most 2048 * 255: the 24-bit sum loses nothing. */
MBX_STATIC_ASSERT(ROSD_FRAME_SIZE * 255u <= ROSD_SUM_MASK, "the byte sum fits in 24 bits");

/** @} */

#endif /* MBX_LAYOUT_REMOTE_FRAME_H */
