/*
 * The WAV file as the runtime reads and writes it: the RIFF header, the fmt
 * chunk (16 bytes of PCM format), an optional fact chunk, the data chunk;
 * all numbers little-endian. A header written is 44 bytes.
 */
#ifndef MBX_LAYOUT_WAV_H
#define MBX_LAYOUT_WAV_H

#include <stddef.h>
#include <stdint.h>

#include "static_assert.h"

/* Four-character ids, compared and written as one little-endian word. */
#define WAV_ID_RIFF 0x46464952u /* "RIFF" */
#define WAV_ID_WAVE 0x45564157u /* "WAVE" */
#define WAV_ID_FMT  0x20746D66u /* "fmt " */
#define WAV_ID_FACT 0x74636166u /* "fact" */
#define WAV_ID_DATA 0x61746164u /* "data" */

#define WAV_FORMAT_PCM       1
#define WAV_HEADER_LEN       44 /* RIFF, fmt and data headers */
#define WAV_FACT_HEADER_LEN  56 /* the same with a 12-byte fact chunk */

/* Body of the fmt chunk, 16 bytes. */
typedef struct sWAVE_FORMAT {
    uint16_t wFormatTag;
    uint16_t wChannels;
    uint32_t dwSamplesPerSec;
    uint32_t dwAvgBytesPerSec;
    uint16_t wBlockAlign;
    uint16_t wBitsPerSample;
} sWAVE_FORMAT;

typedef struct sCHUNK {
    uint32_t id;
    uint32_t size;
} sCHUNK;

typedef struct sRIFF_HEADER {
    uint32_t cRiffID;
    uint32_t dwRiffSize;
    uint32_t cRiffFormat;
} sRIFF_HEADER;

typedef struct sFMT_BLOCK {
    uint32_t szFmtID;
    uint32_t dwFmtSize;
    sWAVE_FORMAT sWavFormat;
} sFMT_BLOCK;

typedef struct sFACT_BLOCK {
    uint32_t szFactID;
    uint32_t dwFactSize;
    uint32_t nSamples;
} sFACT_BLOCK;

typedef struct sDATA_BLOCK {
    uint32_t ucDataID;
    uint32_t DataSize;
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

#endif /* MBX_LAYOUT_WAV_H */
