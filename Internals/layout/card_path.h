/**
 * @file
 * A path on the SD card as the runtime hands it to the firmware: 16-bit
 * characters in a buffer of MBX_WIDE_PATH_LENGTH units, the terminating zero
 * included: a path has at most MBX_WIDE_PATH_CHARS characters.
 */
#ifndef MBX_LAYOUT_CARD_PATH_H
#define MBX_LAYOUT_CARD_PATH_H

/** @addtogroup internal
 * @{ */

#define MBX_WIDE_PATH_LENGTH 512 ///< 16-bit units of the widened path buffer, the terminating zero included.
#define MBX_WIDE_PATH_CHARS  (MBX_WIDE_PATH_LENGTH - 1) ///< Characters a card path may have: 511.
#define MBX_LOG_FILE_NAME    "A:\\Test\\Mobex.log" ///< The runtime's log file on the card.

/** @} */

#endif /* MBX_LAYOUT_CARD_PATH_H */
