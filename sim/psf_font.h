// A Linux console font (PSF 1 or 2, plain or gzip-compressed), as the
// remote control draws its text with. Glyphs are looked up by Unicode code
// point through the font's own table when it has one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace robosim {

class PsfFont {
public:
    // Throws std::runtime_error with the reason when the file is not a font.
    static PsfFont load(const std::string &path);
    static PsfFont parse(const std::vector<uint8_t> &bytes);

    int width() const { return width_; }
    int height() const { return height_; }
    // Whether pixel (x, y) of the glyph for code point cp is set; a code
    // point the font lacks is drawn as '?'.
    bool pixel(uint32_t cp, int x, int y) const;
    // The glyph's rows, row_bytes() each, or nullptr if not even '?' exists.
    const uint8_t *glyph(uint32_t cp) const;
    int row_bytes() const { return row_bytes_; }
    bool has(uint32_t cp) const { return glyph_index(cp) >= 0; }

private:
    int glyph_index(uint32_t cp) const;
    int width_ = 0, height_ = 0, row_bytes_ = 0, glyph_bytes_ = 0, glyphs_ = 0;
    std::vector<uint8_t> bitmaps_;
    std::map<uint32_t, int> unicode_; // empty: glyph index = code point
};

// The remote's font: 8x16 from the Debian console fonts, overridable with
// ROBOSIM_REMOTE_FONT.
std::string default_remote_font_path();

} // namespace robosim
