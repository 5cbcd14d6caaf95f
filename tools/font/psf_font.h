// PSF console fonts (versions 1 and 2) and the overlay's font block built
// from them: one 1-bit bitmap file per character 0x20 to 0x7E, palette
// index 0 where the glyph is set (drawn in the text colour), index 1 where it
// is not (transparent).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace psf {

struct Font {
    unsigned width = 0, height = 0;
    std::vector<std::vector<uint8_t>> glyphs; // row-major, (width + 7) / 8 bytes a row
    std::map<uint32_t, unsigned> by_char;     // code point -> glyph; empty: glyph k is character k
};

// Parses the bytes of a PSF font (already decompressed). Throws
// std::runtime_error with a reason when they are not one.
Font parse(const std::vector<uint8_t> &bytes);

// The glyph for a character, or -1 if the font has none.
int glyph_of(const Font &font, uint32_t ch);

// The font block for characters first..last. Characters the font lacks are
// left blank and named in *missing. Needs an 8-pixel-wide font.
std::vector<uint8_t> font_block(const Font &font, uint32_t first, uint32_t last, std::string *missing);

// Reads a file, gunzipping it if it is compressed.
std::vector<uint8_t> read_file(const std::string &path);

} // namespace psf
