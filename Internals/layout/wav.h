/**
 * @file
 * The WAV file as the runtime reads and writes it: the RIFF header, the fmt
 * chunk (16 bytes of PCM format), an optional fact chunk, the data chunk;
 * all numbers little-endian. A header written is 44 bytes.
 */
#ifndef MBX_LAYOUT_WAV_H
#define MBX_LAYOUT_WAV_H

#include <stddef.h>
#include <stdint.h>

#include "static_assert.h"

/** @addtogroup internal
 * @{ */

/** @name The WAV file's layout
 * Four-character ids, compared and written as one little-endian word. A
 * file plays when it is RIFF/WAVE with a 16-byte "fmt " chunk of PCM, 16
 * bits a sample, one or two channels, at offset 12, then "data" at 36, or a
 * 12-byte "fact" chunk at 36 and "data" at 48.
 * @{ */
#define WAV_ID_RIFF 0x46464952u ///< "RIFF"
#define WAV_ID_WAVE 0x45564157u ///< "WAVE"
#define WAV_ID_FMT  0x20746D66u ///< "fmt "
#define WAV_ID_FACT 0x74636166u ///< "fact"
#define WAV_ID_DATA 0x61746164u ///< "data"

#define WAV_FORMAT_PCM       1  ///< The only format tag played: PCM.
#define WAV_HEADER_LEN       44 ///< RIFF, fmt and data headers: the header a recording writes.
#define WAV_FACT_HEADER_LEN  56 ///< The same with a 12-byte fact chunk.
/** @} */

/** The body of the fmt chunk, 16 bytes. */
typedef struct sWAVE_FORMAT {
    uint16_t wFormatTag;       ///< WAV_FORMAT_PCM
    uint16_t wChannels;        ///< 1 or 2
    uint32_t dwSamplesPerSec;  ///< Samples a second, per channel.
    uint32_t dwAvgBytesPerSec; ///< Bytes a second.
    uint16_t wBlockAlign;      ///< Bytes of one sample of every channel.
    uint16_t wBitsPerSample;   ///< 16
} sWAVE_FORMAT;

/** A chunk's header. */
typedef struct sCHUNK {
    uint32_t id;   ///< Four-character id.
    uint32_t size; ///< Bytes after this header.
} sCHUNK;

/** The file's first 12 bytes. */
typedef struct sRIFF_HEADER {
    uint32_t cRiffID;     ///< WAV_ID_RIFF
    uint32_t dwRiffSize;  ///< The file's size less 8.
    uint32_t cRiffFormat; ///< WAV_ID_WAVE
} sRIFF_HEADER;

/** The fmt chunk, header and body. */
typedef struct sFMT_BLOCK {
    uint32_t szFmtID;         ///< WAV_ID_FMT
    uint32_t dwFmtSize;       ///< 16
    sWAVE_FORMAT sWavFormat;  ///< The body.
} sFMT_BLOCK;

/** The fact chunk. */
typedef struct sFACT_BLOCK {
    uint32_t szFactID;   ///< WAV_ID_FACT
    uint32_t dwFactSize; ///< Taken to be 4, whatever it says.
    uint32_t nSamples;   ///< Samples in the file.
} sFACT_BLOCK;

/** The data chunk's header. */
typedef struct sDATA_BLOCK {
    uint32_t ucDataID; ///< WAV_ID_DATA
    uint32_t DataSize; ///< Bytes of sound that follow.
} sDATA_BLOCK;

MBX_STATIC_ASSERT(sizeof(sWAVE_FORMAT) == 16, "fmt chunk body");
MBX_STATIC_ASSERT(offsetof(sWAVE_FORMAT, dwSamplesPerSec) == 4, "fmt chunk body");
MBX_STATIC_ASSERT(offsetof(sWAVE_FORMAT, wBlockAlign) == 12, "fmt chunk body");
MBX_STATIC_ASSERT(sizeof(sCHUNK) == 8, "chunk header");
MBX_STATIC_ASSERT(sizeof(sRIFF_HEADER) == 12, "RIFF header");
MBX_STATIC_ASSERT(sizeof(sFMT_BLOCK) == 24, "fmt chunk");
MBX_STATIC_ASSERT(offsetof(sFMT_BLOCK, sWavFormat) == 8, "fmt chunk");
MBX_STATIC_ASSERT(sizeof(sFACT_BLOCK) == 12, "fact chunk");
MBX_STATIC_ASSERT(sizeof(sDATA_BLOCK) == 8, "data chunk header");
MBX_STATIC_ASSERT(sizeof(sRIFF_HEADER) + sizeof(sFMT_BLOCK) + sizeof(sDATA_BLOCK) == WAV_HEADER_LEN,
                  "header as written");
MBX_STATIC_ASSERT(sizeof(sRIFF_HEADER) + sizeof(sFMT_BLOCK) + sizeof(sFACT_BLOCK) + sizeof(sDATA_BLOCK) ==
                      WAV_FACT_HEADER_LEN,
                  "header with a fact chunk");

/** @} */

#endif /* MBX_LAYOUT_WAV_H */
