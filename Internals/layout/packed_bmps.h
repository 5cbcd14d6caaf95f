/**
 * @file
 * The packed-bitmap file that registers images (the remote's, sent with
 * ZOPI_TransFile, and the overlay's), all numbers unsigned 32-bit
 * little-endian:
 *   0        "BMPS"
 *   4        N, the number of files
 *   8        N + 1 offsets from the file's start: entry k is file k, entry N
 *            the trailer; file k is entry k + 1 minus entry k bytes long
 *   12 + 4N  the files back to back, no padding
 *   entry N  "ENDS"
 */
#ifndef MBX_LAYOUT_PACKED_BMPS_H
#define MBX_LAYOUT_PACKED_BMPS_H

#include <stddef.h>

#include "static_assert.h"

/** @addtogroup rt_images
 * @{ */

#define PACKED_BMPS_MAX_FILES 256   ///< Images in one packed file, at most.
#define PACKED_BMPS_SIZE      49152 ///< Bytes of the whole packed file, table and trailer included, at most.
#define PACKED_BMPS_TAG       0     ///< Offset of "BMPS".
#define PACKED_BMPS_COUNT     4     ///< Offset of N.
#define PACKED_BMPS_TABLE     8     ///< Offset of the table.
#define PACKED_BMPS_ENTRY(k)  (PACKED_BMPS_TABLE + 4 * (k)) ///< Offset of table entry k.
#define PACKED_BMPS_TRAILER_SIZE 4  ///< Bytes of "ENDS".

/** The packed file's first 8 bytes. */
typedef struct TAG_PACKED_BMPS_HEADER {
    char Tag[4];        ///< "BMPS"
    unsigned int Count; ///< N; the offset table follows.
} TAG_PACKED_BMPS_HEADER;

/** @} */

MBX_STATIC_ASSERT(offsetof(TAG_PACKED_BMPS_HEADER, Count) == PACKED_BMPS_COUNT, "the count follows the tag");
MBX_STATIC_ASSERT(sizeof(TAG_PACKED_BMPS_HEADER) == PACKED_BMPS_TABLE, "the offset table follows the header");
MBX_STATIC_ASSERT(PACKED_BMPS_ENTRY(PACKED_BMPS_MAX_FILES + 1) + PACKED_BMPS_TRAILER_SIZE < PACKED_BMPS_SIZE,
                  "the fullest table fits in the file");

#endif /* MBX_LAYOUT_PACKED_BMPS_H */
