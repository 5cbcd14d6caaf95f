/*
 * Text widths and line fits on both displays, measured by the rules each
 * display draws with: the remote's fixed 8-pixel glyphs, and the overlay's
 * font block, glyph by glyph, as MBX_Osd_Draw_Text places them.
 */
#include "mobex.h"

extern "C" {

#define ROSD_GLYPH_WIDTH 8          /* the remote's console font */
#define ROSD_TEXT_MAX    255        /* DrawText's cut */
#define OSD_TEXT_MAX     (MBX_PRINT_BUFFER_SIZE - 1)
#define OSD_BLANK_WIDTH  4          /* a character without a glyph, '?' included */
#define OSD_BMP_WIDTH_AT 18
#define OSD_BMP_BITS_AT  28
#define OSD_BMP_HEADER   54

static uint32 Text_Length(const char *text, uint32 max)
{
    uint32 n = 0;
    while (n < max && text[n] != 0) {
        n++;
    }
    return n;
}

int GetTextWidth(const char *text)
{
    const uint32 n = Text_Length(text, ROSD_TEXT_MAX);
    return n == 0 ? 0 : (int)(n * (ROSD_GLYPH_WIDTH + tCharInterval) - tCharInterval);
}

/* The remote keeps a line's first glyph whatever its width. */
int GetTextFit(int x, const char *text)
{
    const int left = (int)tLeftBoundary, right = (int)tRightBoundary;
    const uint32 n = Text_Length(text, ROSD_TEXT_MAX);
    int pen = x + left;
    uint32 k = 0;
    for (; k < n; k++) {
        if (pen + ROSD_GLYPH_WIDTH >= right && pen != left) {
            break;
        }
        pen += ROSD_GLYPH_WIDTH + (int)tCharInterval;
    }
    return (int)k;
}

static uint32 Font_Word(uint32 at)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(Osd_Text_Char_Lib_Addr) + at;
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

/* What MBX_Osd_Draw_Text advances the pen by for character c, before the
 * interval: the glyph's width, or -1 for a glyph the decoder refuses. A
 * blank (no glyph for c nor for '?') or a refused glyph never wraps. */
static int Osd_Glyph_Width(unsigned char c, bool *wraps)
{
    const uint32 len = Osd_Text_Char_Lib_Len;
    const uint32 room = len >= 4 ? (len - 4) / 4 : 0;
    const uint32 count = len >= 4 && Font_Word(0) < room ? Font_Word(0) : room;
    *wraps = false;
    if (c < 0x20 || c >= 0x80) {
        c = '?';
    }
    uint32 glyph = c - 0x20u;
    if (glyph >= count) {
        glyph = '?' - 0x20u;
    }
    if (glyph >= count) {
        return OSD_BLANK_WIDTH;
    }
    const uint32 at = Font_Word(4 + 4 * glyph);
    if (at >= len || len - at < OSD_BMP_HEADER) {
        return -1;
    }
    const unsigned char *file = reinterpret_cast<const unsigned char *>(Osd_Text_Char_Lib_Addr) + at;
    const uint32 bits = (uint32)file[OSD_BMP_BITS_AT] | ((uint32)file[OSD_BMP_BITS_AT + 1] << 8);
    if (file[0] != 'B' || file[1] != 'M' || (bits != 1 && bits != 2 && bits != 4)) {
        return -1;
    }
    *wraps = true;
    return (int)Font_Word(at + OSD_BMP_WIDTH_AT);
}

int GetOsdTextWidth(const char *text)
{
    if (Osd_Text_Char_Lib_Addr == 0) {
        return 0;
    }
    const uint32 n = Text_Length(text, OSD_TEXT_MAX);
    int width = 0;
    for (uint32 k = 0; k < n; k++) {
        bool wraps = false;
        width += Osd_Glyph_Width((unsigned char)text[k], &wraps) + (k ? (int)tCharInterval : 0);
    }
    return width;
}

/* A glyph that fits on no line is dropped where it stands, and the line
 * goes on. */
int GetOsdTextFit(int x, const char *text)
{
    if (Osd_Text_Char_Lib_Addr == 0) {
        return 0;
    }
    const uint32 n = Text_Length(text, OSD_TEXT_MAX);
    uint32 pen = (uint32)x + tLeftBoundary;
    uint32 k = 0;
    for (; k < n; k++) {
        bool wraps = false;
        const int w = Osd_Glyph_Width((unsigned char)text[k], &wraps);
        if (wraps && (long long)(int)pen + w >= (long long)(int)tRightBoundary) {
            if (pen != tLeftBoundary) {
                break;
            }
            continue;
        }
        pen += (uint32)w + tCharInterval;
    }
    return (int)k;
}

} // extern "C"
