#include "psf_font.h"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

namespace robosim {

namespace {

std::vector<uint8_t> read_gz(const std::string &path)
{
    gzFile f = gzopen(path.c_str(), "rb"); // reads plain files as they are too
    if (!f) throw std::runtime_error("cannot open font " + path);
    std::vector<uint8_t> out;
    uint8_t buf[16384];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    int err = 0;
    const char *msg = gzerror(f, &err);
    gzclose(f);
    if (n < 0 || err < 0) throw std::runtime_error("cannot read font " + path + ": " + msg);
    return out;
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}

// One UTF-8 sequence from [at, end); false on a malformed one.
bool utf8(const std::vector<uint8_t> &b, size_t &at, size_t end, uint32_t &cp)
{
    const uint8_t c = b[at];
    int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0 || at + 1 + more > end) return false;
    cp = more == 0 ? c : c & (0x3F >> more);
    for (int i = 1; i <= more; i++) cp = cp << 6 | (b[at + i] & 0x3F);
    at += 1 + more;
    return true;
}

} // namespace

PsfFont PsfFont::load(const std::string &path)
{
    return parse(read_gz(path));
}

PsfFont PsfFont::parse(const std::vector<uint8_t> &b)
{
    PsfFont f;
    size_t table = 0;
    bool has_table = false, psf2 = false;
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        const uint8_t mode = b[2];
        f.glyphs_ = (mode & 0x01) ? 512 : 256;
        f.width_ = 8;
        f.height_ = b[3];
        f.row_bytes_ = 1;
        f.glyph_bytes_ = b[3];
        has_table = (mode & 0x06) != 0;
        table = 4 + static_cast<size_t>(f.glyphs_) * f.glyph_bytes_;
        if (b.size() < table) throw std::runtime_error("PSF1 font shorter than its glyphs");
        f.bitmaps_.assign(b.begin() + 4, b.begin() + static_cast<long>(table));
    } else if (b.size() >= 32 && le32(b, 0) == 0x864AB572u) {
        psf2 = true;
        const uint32_t header = le32(b, 8), flags = le32(b, 12), count = le32(b, 16), bytes = le32(b, 20);
        f.height_ = static_cast<int>(le32(b, 24));
        f.width_ = static_cast<int>(le32(b, 28));
        f.row_bytes_ = (f.width_ + 7) / 8;
        if (count == 0 || count > 65536 || bytes != static_cast<uint32_t>(f.row_bytes_ * f.height_) || header < 32) {
            throw std::runtime_error("PSF2 font with an unusable header");
        }
        f.glyphs_ = static_cast<int>(count);
        f.glyph_bytes_ = static_cast<int>(bytes);
        table = header + static_cast<size_t>(count) * bytes;
        if (b.size() < table) throw std::runtime_error("PSF2 font shorter than its glyphs");
        f.bitmaps_.assign(b.begin() + header, b.begin() + static_cast<long>(table));
        has_table = (flags & 1) != 0;
    } else {
        throw std::runtime_error("not a PSF font");
    }
    if (f.width_ <= 0 || f.height_ <= 0) throw std::runtime_error("PSF font without glyph size");

    if (has_table) {
        size_t at = table;
        for (int g = 0; g < f.glyphs_ && at < b.size(); g++) {
            bool in_sequence = false; // multi-character sequences map nothing alone
            if (!psf2) {
                for (; at + 1 < b.size(); at += 2) {
                    const uint16_t u = static_cast<uint16_t>(b[at] | b[at + 1] << 8);
                    if (u == 0xFFFF) { at += 2; break; }
                    if (u == 0xFFFE) { in_sequence = true; continue; }
                    if (!in_sequence) f.unicode_.emplace(u, g);
                }
            } else {
                while (at < b.size()) {
                    if (b[at] == 0xFF) { at++; break; }
                    if (b[at] == 0xFE) { in_sequence = true; at++; continue; }
                    uint32_t cp;
                    if (!utf8(b, at, b.size(), cp)) { at++; continue; }
                    if (!in_sequence) f.unicode_.emplace(cp, g);
                }
            }
        }
    }
    return f;
}

int PsfFont::glyph_index(uint32_t cp) const
{
    if (unicode_.empty()) return cp < static_cast<uint32_t>(glyphs_) ? static_cast<int>(cp) : -1;
    auto it = unicode_.find(cp);
    return it == unicode_.end() ? -1 : it->second;
}

const uint8_t *PsfFont::glyph(uint32_t cp) const
{
    int g = glyph_index(cp);
    if (g < 0) g = glyph_index('?');
    if (g < 0) return nullptr;
    return bitmaps_.data() + static_cast<size_t>(g) * glyph_bytes_;
}

bool PsfFont::pixel(uint32_t cp, int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    const uint8_t *g = glyph(cp);
    return g && (g[static_cast<size_t>(y) * row_bytes_ + x / 8] >> (7 - x % 8)) & 1;
}

std::string default_remote_font_path()
{
    if (const char *p = std::getenv("ROBOSIM_REMOTE_FONT")) return p;
    return "/usr/share/consolefonts/Lat15-Fixed16.psf.gz";
}

} // namespace robosim
