#include "sim/devices/remote_font.h"

#include <cstdlib>

namespace robosim {

PsfFont PsfFont::load(const std::string &path)
{
    return parse(psf::read_file(path));
}

PsfFont PsfFont::parse(const std::vector<uint8_t> &bytes)
{
    PsfFont f;
    f.font_ = psf::parse(bytes);
    return f;
}

const uint8_t *PsfFont::glyph(uint32_t cp) const
{
    int g = psf::glyph_of(font_, cp);
    if (g < 0) g = psf::glyph_of(font_, '?');
    return g < 0 ? nullptr : font_.glyphs[static_cast<size_t>(g)].data();
}

bool PsfFont::pixel(uint32_t cp, int x, int y) const
{
    if (x < 0 || y < 0 || x >= width() || y >= height()) return false;
    const uint8_t *g = glyph(cp);
    return g && (g[static_cast<size_t>(y) * row_bytes() + x / 8] >> (7 - x % 8)) & 1;
}

std::string default_remote_font_path()
{
    if (const char *p = std::getenv("ROBOSIM_REMOTE_FONT")) return p;
    return "/usr/share/consolefonts/Lat15-Terminus16.psf.gz";
}

} // namespace robosim
