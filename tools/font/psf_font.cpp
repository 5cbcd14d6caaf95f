/*
 * Turns the bytes of a PSF console font into a block of 1-bit bitmaps, one per character.
 * read_file supplies the bytes, parse splits them into glyph rows and an optional character map,
 * and font_block asks glyph_of for each character before writing its bitmap. The functions share
 * no state beyond the Font passed between them, and they report failure by throwing
 * std::runtime_error.
 */
#include "psf_font.h"

#include <zlib.h>

#include <stdexcept>

namespace psf {

namespace {

// Little-endian, with no bounds check: the caller must know that b[at + 3] exists.
uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// Decodes one UTF-8 sequence at b[i], advancing i; returns 0xFFFFFFFF on a bad byte.
uint32_t utf8(const std::vector<uint8_t> &b, size_t &i, size_t end)
{
    uint8_t c = b[i++];
    // The lead byte gives the number of bytes to follow, and 0x3F >> more keeps its payload bits.
    // For C3 A9, more is 1, C3 & 0x1F is 3, and 3 << 6 | 0x29 gives 0xE9.
    int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0) return 0xFFFFFFFFu;
    uint32_t cp = more == 0 ? c : c & (0x3F >> more);
    for (int k = 0; k < more; k++) {
        if (i >= end || (b[i] & 0xC0) != 0x80) return 0xFFFFFFFFu;
        cp = cp << 6 | (b[i++] & 0x3F);
    }
    return cp;
}

} // namespace

Font parse(const std::vector<uint8_t> &b)
{
    Font f;
    size_t glyphs_at, count, bytes_per_glyph;
    bool table;
    // The size test comes first because the version 2 fields read below reach up to byte 31.
    bool v2 = b.size() >= 32 && le32(b, 0) == 0x864AB572u;
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        count = (b[2] & 1) ? 512 : 256;
        table = (b[2] & 6) != 0;
        f.width = 8;
        f.height = b[3];
        bytes_per_glyph = f.height;
        glyphs_at = 4;
    } else if (v2) {
        glyphs_at = le32(b, 8);
        table = le32(b, 12) & 1;
        count = le32(b, 16);
        bytes_per_glyph = le32(b, 20);
        f.height = le32(b, 24);
        f.width = le32(b, 28);
        // Rows are whole bytes: a 12 x 16 glyph needs 2 * 16 = 32. Refusing zero sizes here also
        // keeps the division below from a zero divisor.
        if (f.width == 0 || f.height == 0 || bytes_per_glyph != size_t((f.width + 7) / 8) * f.height)
            throw std::runtime_error("inconsistent glyph size");
    } else {
        throw std::runtime_error("not a PSF font");
    }
    // glyphs_at is tested before the subtraction, which would otherwise wrap. Dividing avoids a
    // product of count and glyph size that could overflow.
    if (count == 0 || count > 65536 || glyphs_at > b.size() || (b.size() - glyphs_at) / bytes_per_glyph < count)
        throw std::runtime_error("truncated glyphs");
    for (size_t k = 0; k < count; k++) {
        auto at = b.begin() + long(glyphs_at + k * bytes_per_glyph);
        f.glyphs.emplace_back(at, at + long(bytes_per_glyph));
    }
    if (!table) return f;

    // The table: per glyph, the characters it shows, then a terminator.
    // Sequences (combining forms) after the start marker are skipped.
    size_t i = glyphs_at + count * bytes_per_glyph;
    // Entries run in glyph order. A table that ends early is accepted, and the remaining glyphs
    // simply get no characters.
    for (unsigned g = 0; g < count && i < b.size(); g++) {
        bool in_sequence = false;
        while (i < b.size()) {
            uint32_t cp;
            if (!v2) {
                if (i + 2 > b.size()) throw std::runtime_error("truncated character table");
                cp = uint32_t(b[i]) | uint32_t(b[i + 1]) << 8;
                i += 2;
                if (cp == 0xFFFF) break;
                if (cp == 0xFFFE) { in_sequence = true; continue; }
            } else {
                if (b[i] == 0xFF) { i++; break; }
                if (b[i] == 0xFE) { i++; in_sequence = true; continue; }
                cp = utf8(b, i, b.size());
                if (cp == 0xFFFFFFFFu) throw std::runtime_error("bad UTF-8 in character table");
            }
            // emplace keeps the first glyph when a character is listed twice.
            if (!in_sequence) f.by_char.emplace(cp, g);
        }
    }
    return f;
}

int glyph_of(const Font &font, uint32_t ch)
{
    if (font.by_char.empty()) return ch < font.glyphs.size() ? int(ch) : -1;
    auto it = font.by_char.find(ch);
    return it == font.by_char.end() ? -1 : int(it->second);
}

std::vector<uint8_t> font_block(const Font &font, uint32_t first, uint32_t last, std::string *missing)
{
    if (font.width != 8) throw std::runtime_error("the overlay's glyphs are 8 pixels wide");
    const uint32_t n = last - first + 1, rows = font.height, row_bytes = 4;
    // File header and info header (54), two palette entries (8), then rows padded to four bytes:
    // 126 bytes for 16 rows.
    const size_t glyph_size = 54 + 8 + rows * row_bytes;
    std::vector<uint8_t> out(4 + 4 * n + n * glyph_size);
    put32(out, 0, n);
    for (uint32_t k = 0; k < n; k++) {
        const size_t at = 4 + 4 * n + k * glyph_size;
        // Offsets count from the start of the block; with 95 characters the first bitmap is at 4 +
        // 380 = 384.
        put32(out, 4 + 4 * k, uint32_t(at));
        uint8_t *g = &out[at];
        g[0] = 'B', g[1] = 'M';
        std::vector<uint8_t> head(54);
        put32(head, 2, uint32_t(glyph_size));
        put32(head, 10, 54 + 8);
        put32(head, 14, 40);
        put32(head, 18, 8);
        put32(head, 22, rows);
        head[26] = 1;
        head[28] = 1;
        put32(head, 34, rows * row_bytes);
        // Copied from byte 2 on, so the zeros in head don't overwrite the 'BM' mark.
        std::copy(head.begin() + 2, head.end(), g + 2);
        // Palette: index 0 the ink (white as a plain bitmap), index 1 black.
        g[54] = g[55] = g[56] = 255;
        const int glyph = glyph_of(font, first + k);
        if (glyph < 0 && missing) *missing += (missing->empty() ? "" : " ") + std::to_string(first + k);
        for (uint32_t r = 0; r < rows; r++) {
            // Stored bottom row first; a set font bit is index 0.
            const uint8_t bits = glyph < 0 ? 0 : font.glyphs[size_t(glyph)][rows - 1 - r];
            // A missing glyph has bits 0, stored as 0xFF, so the whole row is index 1.
            g[62 + r * row_bytes] = uint8_t(~bits);
        }
    }
    return out;
}

std::vector<uint8_t> read_file(const std::string &path)
{
    // gzread passes a file without a gzip header through unchanged, so both kinds take this path.
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    int got;
    while ((got = gzread(in, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + got);
    const bool failed = got < 0;
    gzclose(in);
    if (failed) throw std::runtime_error("cannot read " + path);
    return out;
}

} // namespace psf
