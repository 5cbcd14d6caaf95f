/*
 * Bitmaps and text on the overlay: the BMP decoder (1, 2 or 4 bits per
 * pixel), the text loop that draws glyphs of a font block, and the local
 * registry that packs bitmap files into one packed-bitmap image so that
 * they can be drawn by index.
 *
 * Every file is read through a size bound: the text loop bounds a glyph by
 * the end of its font, and a registered bitmap by the next table entry, so
 * a damaged font or packed image is refused instead of read past its end.
 */
#include "mobex.h"
#include "reset.h"

extern "C" {

const char *Osd_Text_Char_Lib_Addr = 0;
uint32 Osd_Text_Char_Lib_Len = 0;

TAG_OSD_PACKED_FILES Osd_Files[PACKED_BMPS_MAX_FILES];
uint32 Osd_Count = 0;
char Osd_Bmp_Buffer[PACKED_BMPS_SIZE];

#if !defined(MBX_TARGET)
void MBX_Bitmap_Reset(void)
{
    Osd_Text_Char_Lib_Addr = 0;
    Osd_Text_Char_Lib_Len = 0;
    MBX_Memory_Set(Osd_Files, 0, sizeof Osd_Files);
    Osd_Count = 0;
    MBX_Memory_Set(Osd_Bmp_Buffer, 0, sizeof Osd_Bmp_Buffer);
}
#endif

/* File header, info header, then the palette. */
#define OSD_BMP_WIDTH    18
#define OSD_BMP_HEIGHT   22
#define OSD_BMP_BITS     28
#define OSD_BMP_PALETTE  54

static uint32 Osd_Get16(const unsigned char *p)
{
    return (uint32)p[0] | ((uint32)p[1] << 8);
}

static uint32 Osd_Get32(const unsigned char *p)
{
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

int Compare_ID(const char *uc1, const char *uc2)
{
    for (uint32 i = 0; uc2[i] != 0; i++) {
        if (uc1[i] != uc2[i]) {
            return 0;
        }
    }
    return 1;
}

/* The index is taken as unsigned: pixel 0 is the row's first. */
unsigned char Get_Bmp_Index(const unsigned char *ucBuf, int index, unsigned char BitCount)
{
    const uint32 i = (uint32)index;
    switch (BitCount) {
    case 1:
        return (unsigned char)((ucBuf[i / 8] >> (7 - (i % 8))) & 1);
    case 2:
        return (unsigned char)((ucBuf[i / 4] >> (6 - 2 * (i % 4))) & 3);
    case 4:
        return (unsigned char)((ucBuf[i / 2] >> (4 - 4 * (i % 2))) & 0x0F);
    default:
        return 0;
    }
}

int MBX_Osd_Draw_Bitmap_Sized(const char *pBmpBuffer, uint32 size, int x, int y, TAG_COLOR *cTransparent)
{
    const unsigned char *file = reinterpret_cast<const unsigned char *>(pBmpBuffer);
    if (size < OSD_BMP_PALETTE || Osd_Get16(file) != 0x4D42) {
        return -1;
    }
    const int width = (int)Osd_Get32(file + OSD_BMP_WIDTH);
    const int height = (int)Osd_Get32(file + OSD_BMP_HEIGHT);
    const uint32 bits = Osd_Get16(file + OSD_BMP_BITS);
    if (bits != 1 && bits != 2 && bits != 4) {
        return -1;
    }
    /* A negative width holds no pixels: its rows are empty and nothing is
     * drawn, as for a negative height. Rows over 80 bytes, the size of the
     * format's row buffer, are refused. */
    const unsigned long long row_bits = width > 0 ? (unsigned long long)width * bits : 0;
    const uint32 row_bytes = row_bits > OSD_BMP_MAX_ROW_BYTES * 8 ? OSD_BMP_MAX_ROW_BYTES + 1
                                                                  : (uint32)((row_bits + 31) / 32) * 4;
    if (row_bytes > OSD_BMP_MAX_ROW_BYTES) {
        return -1;
    }
    const uint32 entries = 1u << bits;
    const uint32 rows_at = OSD_BMP_PALETTE + 4 * entries;
    const uint32 rows = height > 0 ? (uint32)height : 0;
    if (size < rows_at || (unsigned long long)rows * row_bytes > size - rows_at) {
        return -1;
    }

    unsigned short palette[16];
    for (uint32 e = 0; e < entries; e++) {
        const unsigned char *q = file + OSD_BMP_PALETTE + 4 * e;
        TAG_COLOR c = {q[2], q[1], q[0], 0};
        const bool clear = c.R == cTransparent->R && c.G == cTransparent->G && c.B == cTransparent->B;
        palette[e] = clear ? (unsigned short)OSD_TRANSPARENT : MBX_Osd_Color_To_Pixel(&c);
    }

    const long long left = x, right = (long long)x + width;
    if (Osd_Flag & OSD_FLAG_GLYPH_MODE) {
        TAG_COLOR ink = {tColor.R, tColor.G, tColor.B, 0};
        palette[0] = MBX_Osd_Color_To_Pixel(&ink);
        palette[1] = OSD_TRANSPARENT;
        if (right >= (int)tRightBoundary) {
            Osd_Flag = Osd_Flag | OSD_FLAG_WRAP_REQUEST;
            return height;
        }
        const bool inside = (uint32)x + (uint32)width > tLeftBoundary && (uint32)x <= tRightBoundary &&
                            (long long)y + height > 0 && y <= OSD_HEIGHT;
        if (!inside) {
            return 0;
        }
    }

    /* Stored rows run bottom up: stored row i belongs on canvas row
     * y + height - 1 - i. Only rows that land on the canvas are visited,
     * which draws exactly what walking every row would. */
    const long long first_col = left < 0 ? -left : 0;
    const long long end_col = right > OSD_WIDTH ? OSD_WIDTH - left : width;
    const long long bottom = (long long)y + height - 1;
    const long long skip = bottom >= OSD_HEIGHT ? bottom - (OSD_HEIGHT - 1) : 0;
    unsigned short *canvas = MBX_Osd_Drawing_Canvas();
    for (long long i = skip; i < (long long)rows && bottom - i >= 0; i++) {
        unsigned char *stored = const_cast<unsigned char *>(file + rows_at + i * row_bytes);
        const long long base = (bottom - i) * OSD_WIDTH + left;
        for (long long j = first_col; j < end_col; j++) {
            const unsigned short v = palette[Get_Bmp_Index(stored, (int)j, (unsigned char)bits)];
            if (v != OSD_TRANSPARENT) {
                canvas[base + j] = v;
            }
        }
    }
    return width;
}

/* The file is trusted to be complete. */
int MBX_Osd_Draw_Bitmap_To_Buffer(const char *pBmpBuffer, int x, int y, TAG_COLOR *cTransparent)
{
    return MBX_Osd_Draw_Bitmap_Sized(pBmpBuffer, 0xFFFFFFFFu, x, y, cTransparent);
}

/* ---- Text --------------------------------------------------------------- */

void MBX_Osd_Set_Text_Font(const char *pcb, unsigned int clen)
{
    Osd_Text_Char_Lib_Addr = pcb;
    Osd_Text_Char_Lib_Len = clen;
}

/* Glyphs whose table entry lies inside the font; a count word larger than
 * the table the font's length can hold is cut to that table. */
static uint32 Osd_Font_Glyphs(void)
{
    const unsigned char *font = reinterpret_cast<const unsigned char *>(Osd_Text_Char_Lib_Addr);
    if (font == 0 || Osd_Text_Char_Lib_Len < 4) {
        return 0;
    }
    const uint32 count = Osd_Get32(font), room = (Osd_Text_Char_Lib_Len - 4) / 4;
    return count < room ? count : room;
}

/* A character the font lacks is drawn as '?'; with no '?' either, it is a
 * blank of fixed width. */
#define OSD_TEXT_BLANK_WIDTH 4

int MBX_Osd_Draw_Text(int x, int y, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int length = MBX_Format(MBX_Print_Buffer, MBX_PRINT_BUFFER_SIZE, fmt, args);
    va_end(args);

    const unsigned char *font = reinterpret_cast<const unsigned char *>(Osd_Text_Char_Lib_Addr);
    const uint32 glyphs = Osd_Font_Glyphs();
    /* The pen moves in wrapping 32-bit steps: settings are not range checked. */
    uint32 pen_x = (uint32)x + tLeftBoundary, pen_y = (uint32)y;
    Osd_Flag = Osd_Flag & ~OSD_FLAG_WRAP_REQUEST;

    for (char *p = MBX_Print_Buffer; *p != 0;) {
        unsigned char c = (unsigned char)*p;
        if (c < 0x20 || c >= 0x80) {
            c = '?';
            *p = '?';
        }
        uint32 glyph = c - 0x20u;
        if (glyph >= glyphs) {
            glyph = '?' - 0x20u;
        }
        if (glyph >= glyphs) {
            pen_x += OSD_TEXT_BLANK_WIDTH + tCharInterval;
            p++;
            continue;
        }
        const uint32 at = Osd_Get32(font + 4 + 4 * glyph);
        const uint32 room = at < Osd_Text_Char_Lib_Len ? Osd_Text_Char_Lib_Len - at : 0;
        Osd_Flag = Osd_Flag | OSD_FLAG_GLYPH_MODE;
        const int advance = MBX_Osd_Draw_Bitmap_Sized(Osd_Text_Char_Lib_Addr + (room ? at : 0), room,
                                                      (int)pen_x, (int)pen_y, &tColor);
        if (Osd_Flag & OSD_FLAG_WRAP_REQUEST) {
            Osd_Flag = Osd_Flag & ~OSD_FLAG_WRAP_REQUEST;
            /* At the start of a line it fits on no line: it is dropped. */
            if (pen_x != tLeftBoundary) {
                pen_x = tLeftBoundary;
                pen_y += tLineInterval + 16;
                continue;
            }
            p++;
            continue;
        }
        pen_x += (uint32)advance + tCharInterval;
        p++;
    }
    Osd_Flag = Osd_Flag & ~(OSD_FLAG_GLYPH_MODE | OSD_FLAG_WRAP_REQUEST);
    return length;
}

/* ---- Local registry -------------------------------------------------------- */

void MBX_Osd_Pack_Bmps_Open(void)
{
    Osd_Count = 0;
}

int MBX_Osd_Pack_Bmps(const char *pFile_Addr, unsigned int File_Size)
{
    return MBX_Pack_Bmps_Add(Osd_Files, &Osd_Count, pFile_Addr, File_Size);
}

/* A set that does not fit is refused before anything is written, so the
 * image packed last stays whole and drawable. */
int MBX_Osd_Pack_Bmps_Send(void)
{
    if (Osd_Count == 0) {
        return (int)PACK_BMPS_EMPTY;
    }
    uint32 p = PACKED_BMPS_ENTRY(Osd_Count + 1);
    for (uint32 k = 0; k < Osd_Count; k++) {
        if (Osd_Files[k].File_Size > PACKED_BMPS_SIZE - 4 - p) {
            return (int)PACK_BMPS_FULL;
        }
        p += Osd_Files[k].File_Size;
    }
    uint32 length = 0;
    return (int)MBX_Pack_Bmps_Build(Osd_Bmp_Buffer, PACKED_BMPS_SIZE, Osd_Files, Osd_Count, &length);
}

void MBX_Osd_Pack_Bmps_Close(void)
{
    Osd_Count = 0;
}

/* Draws nothing for an index the packed image does not hold, or whose table
 * entries do not mark out a file inside the buffer. */
void MBX_Osd_Draw_Bitmap(char BmpIndex, int x, int y, TAG_COLOR *cTransparent)
{
    const unsigned char *image = reinterpret_cast<const unsigned char *>(Osd_Bmp_Buffer);
    if (!Compare_ID(Osd_Bmp_Buffer, "BMPS")) {
        return;
    }
    const uint32 k = (unsigned char)BmpIndex;
    if (k >= Osd_Get32(image + PACKED_BMPS_COUNT)) {
        return;
    }
    const uint32 start = Osd_Get32(image + PACKED_BMPS_ENTRY(k));
    const uint32 end = Osd_Get32(image + PACKED_BMPS_ENTRY(k + 1));
    if (start > end || end > PACKED_BMPS_SIZE) {
        return;
    }
    MBX_Osd_Draw_Bitmap_Sized(Osd_Bmp_Buffer + start, end - start, x, y, cTransparent);
}

} // extern "C"
