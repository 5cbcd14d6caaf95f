// The remote control's screen: draws decoded commands, with the images of
// the last packed-bitmap file it received and its console font. A colour
// with a non-zero Transparent byte lets the camera picture show through.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/picture.h"
#include "sim/core/state.h"
#include "sim/devices/remote_font.h"
#include "sim/devices/remote_frame.h"

namespace robosim::remote {

// A 1-, 2- or 4-bit BMP as the remote reads it: the pixel rows follow the
// 2^bits palette entries directly after the 54-byte headers, bottom row first.
struct Bitmap {
    int width = 0, height = 0, bits = 0;
    std::vector<Rgbt> palette; // t unused
    std::vector<uint8_t> index; // width * height palette indexes, top row first
};
// Empty when the file is not such a bitmap; the reason in *why.
std::optional<Bitmap> decode_bitmap(const uint8_t *data, size_t size, std::string *why = nullptr);

// The packed-bitmap file: "BMPS", count, count + 1 offsets, files, "ENDS"
// (Internals/layout/packed_bmps.h).
struct PackedFile {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> files; // offset, size
};
std::optional<PackedFile> parse_packed(const uint8_t *data, size_t size, std::string *why = nullptr);

class Screen {
public:
    Screen(int width, int height, const PsfFont *font);

    // Draws one command; what cannot be drawn (an image index the packed
    // file does not hold, a bitmap it cannot read) is noted in *note.
    // False for text with glyphs past the screen's edges (wrapped below it).
    bool draw(const Command &c, const PackedFile *images, std::string *note = nullptr);

    int width() const { return width_; }
    int height() const { return height_; }
    // The screen as seen: transparent pixels show the camera picture.
    Picture picture(const std::function<void(int, int, uint8_t *)> &camera = {}) const;
    bool through(int x, int y) const { return px(x, y).through; }
    uint64_t writes() const { return writes_; } // pixels written so far

    void save(StateWriter &w) const;
    void load(StateReader &r);

    uint16_t mask_cb = 0, mask_cr = 0; // chroma gains of the camera picture
    bool mask_on = false;
    bool open = false; // between a begin and a close command

private:
    // Four bytes, as a snapshot holds them: the screen is copied whole,
    // and moments in memory share the copy while it stays the same.
    struct Px {
        uint8_t r = 0, g = 0, b = 0;
        uint8_t through = 1; // the camera picture shows through (any value but 0)
    };
    Px &px(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    const Px &px(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    void put(int x, int y, Rgbt c);
    void fill(int lx, int ty, int rx, int by, Rgbt c);
    void outline(int lx, int ty, int rx, int by, Rgbt c, int w);
    void scroll(int lx, int ty, int rx, int by, int mx, int my);
    bool text(const Command &c);
    void bitmap(const Command &c, const PackedFile *images, std::string *note);

    int width_, height_;
    const PsfFont *font_;
    std::vector<Px> pixels_;
    mutable SharedBytes kept_; // the pixels as the last moment kept them
    uint64_t writes_ = 0;
};

} // namespace robosim::remote
