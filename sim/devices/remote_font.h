// The remote control's console font: a PSF font read by the font tool's
// parser (tools/font), with glyphs looked up by code point and '?' standing
// in for a character the font lacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/font/psf_font.h"

namespace robosim {

class PsfFont {
public:
    // Throws std::runtime_error with the reason when the file is not a font.
    static PsfFont load(const std::string &path);
    static PsfFont parse(const std::vector<uint8_t> &bytes);

    int width() const { return static_cast<int>(font_.width); }
    int height() const { return static_cast<int>(font_.height); }
    int row_bytes() const { return (width() + 7) / 8; }
    // The glyph's rows, row_bytes() each, or nullptr if not even '?' exists.
    const uint8_t *glyph(uint32_t cp) const;
    bool pixel(uint32_t cp, int x, int y) const;

private:
    psf::Font font_;
};

// The remote's font: 8x16 from the Debian console fonts (the overlay's font
// block comes from the same one), overridable with ROBOSIM_REMOTE_FONT.
std::string default_remote_font_path();

} // namespace robosim
