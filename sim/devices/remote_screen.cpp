#include "sim/devices/remote_screen.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "Internals/layout/packed_bmps.h"

namespace robosim::remote {

namespace {

uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

bool set_why(std::string *why, const std::string &text)
{
    if (why) *why = text;
    return false;
}

} // namespace

std::optional<Bitmap> decode_bitmap(const uint8_t *data, size_t size, std::string *why)
{
    if (size < 54 || data[0] != 'B' || data[1] != 'M') return set_why(why, "not a BMP file"), std::nullopt;
    Bitmap bmp;
    bmp.width = static_cast<int32_t>(le32(data + 18));
    bmp.height = static_cast<int32_t>(le32(data + 22));
    bmp.bits = data[28] | data[29] << 8;
    if (bmp.bits != 1 && bmp.bits != 2 && bmp.bits != 4) {
        return set_why(why, "BMP of " + std::to_string(bmp.bits) + " bits per pixel"), std::nullopt;
    }
    if (bmp.width < 0 || bmp.width > 4096 || bmp.height > 4096) return set_why(why, "BMP of an unusable size"), std::nullopt;
    const size_t colours = size_t(1) << bmp.bits;
    const size_t rows_at = 54 + 4 * colours;
    const size_t row_bytes = ((static_cast<size_t>(bmp.width) * bmp.bits + 7) / 8 + 3) / 4 * 4;
    const int rows = std::max(bmp.height, 0); // a negative height draws nothing
    if (rows_at + row_bytes * rows > size) return set_why(why, "BMP shorter than its pixel rows"), std::nullopt;
    for (size_t i = 0; i < colours; i++) {
        const uint8_t *e = data + 54 + 4 * i;
        bmp.palette.push_back(Rgbt{e[2], e[1], e[0], 0});
    }
    bmp.height = rows;
    bmp.index.resize(static_cast<size_t>(bmp.width) * rows);
    const int per_byte = 8 / bmp.bits;
    for (int i = 0; i < rows; i++) {
        const uint8_t *row = data + rows_at + row_bytes * i; // stored bottom row first
        const int y = rows - 1 - i;
        for (int x = 0; x < bmp.width; x++) {
            const uint8_t byte = row[x / per_byte];
            const int shift = 8 - bmp.bits * (x % per_byte + 1);
            bmp.index[static_cast<size_t>(y) * bmp.width + x] = static_cast<uint8_t>((byte >> shift) & ((1 << bmp.bits) - 1));
        }
    }
    return bmp;
}

std::optional<PackedFile> parse_packed(const uint8_t *data, size_t size, std::string *why)
{
    constexpr size_t kTrailer = PACKED_BMPS_TRAILER_SIZE;
    if (size < PACKED_BMPS_ENTRY(1) + kTrailer || std::memcmp(data + PACKED_BMPS_TAG, "BMPS", 4) != 0) {
        return set_why(why, "no BMPS tag"), std::nullopt;
    }
    const uint32_t n = le32(data + PACKED_BMPS_COUNT);
    if (n > PACKED_BMPS_MAX_FILES) return set_why(why, "more than 256 files"), std::nullopt;
    const size_t table_end = PACKED_BMPS_ENTRY(static_cast<size_t>(n) + 1);
    if (table_end + kTrailer > size) return set_why(why, "offset table runs past the file"), std::nullopt;
    PackedFile out;
    uint32_t prev = le32(data + PACKED_BMPS_ENTRY(0));
    if (prev != table_end) return set_why(why, "first file not right after the table"), std::nullopt;
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t next = le32(data + PACKED_BMPS_ENTRY(k + 1));
        if (next < prev || next > size - kTrailer) return set_why(why, "offset table out of order"), std::nullopt;
        out.files.emplace_back(prev, next - prev);
        prev = next;
    }
    if (static_cast<size_t>(prev) + kTrailer != size || std::memcmp(data + prev, "ENDS", 4) != 0) {
        return set_why(why, "no ENDS trailer where the table says"), std::nullopt;
    }
    out.bytes.assign(data, data + size);
    return out;
}

Screen::Screen(int width, int height, const PsfFont *font)
    : width_(width), height_(height), font_(font), pixels_(static_cast<size_t>(width) * height)
{
}

void Screen::put(int x, int y, Rgbt c)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    writes_++;
    Px &p = px(x, y);
    p.through = c.t != 0;
    p.r = p.through ? 0 : c.r;
    p.g = p.through ? 0 : c.g;
    p.b = p.through ? 0 : c.b;
}

// Corners in either order, clipped to the screen.
void Screen::fill(int lx, int ty, int rx, int by, Rgbt c)
{
    if (lx > rx) std::swap(lx, rx);
    if (ty > by) std::swap(ty, by);
    lx = std::max(lx, 0), ty = std::max(ty, 0);
    rx = std::min(rx, width_ - 1), by = std::min(by, height_ - 1);
    for (int y = ty; y <= by; y++) {
        for (int x = lx; x <= rx; x++) put(x, y, c);
    }
}

// The line, w pixels thick, grows to the right of and below the corners.
void Screen::outline(int lx, int ty, int rx, int by, Rgbt c, int w)
{
    if (lx > rx) std::swap(lx, rx);
    if (ty > by) std::swap(ty, by);
    // Only the visible part of each band is walked.
    const int x0 = std::max(lx, 0), x1 = std::min(rx + w, width_);
    const int y0 = std::max(ty, 0), y1 = std::min(by + w, height_);
    for (int j = 0; j < w; j++) {
        for (int x = x0; x < x1; x++) {
            put(x, ty + j, c);
            put(x, by + j, c);
        }
        for (int y = y0; y < y1; y++) {
            put(lx + j, y, c);
            put(rx + j, y, c);
        }
    }
}

// The region's pixels move by (mx, my); what they leave shows the camera.
void Screen::scroll(int lx, int ty, int rx, int by, int mx, int my)
{
    if ((mx == 0 && my == 0) || lx > rx || ty > by) return;
    lx = std::max(lx, 0), ty = std::max(ty, 0);
    rx = std::min(rx, width_ - 1), by = std::min(by, height_ - 1);
    if (lx > rx || ty > by) return;
    std::vector<Px> moved;
    for (int y = ty; y <= by; y++) {
        for (int x = lx; x <= rx; x++) moved.push_back(px(x, y));
    }
    for (int y = ty; y <= by; y++) {
        for (int x = lx; x <= rx; x++) px(x, y) = Px{}, writes_++;
    }
    size_t i = 0;
    for (int y = ty; y <= by; y++) {
        for (int x = lx; x <= rx; x++, i++) {
            const int dx = x + mx, dy = y + my;
            if (dx >= 0 && dy >= 0 && dx < width_ && dy < height_) px(dx, dy) = moved[i], writes_++;
        }
    }
}

// Pen from (x + left, y); a glyph whose right edge would reach the right
// boundary goes to the next line, at the left boundary, 16 + line gap lower.
// A glyph that fits nowhere is drawn at the line's start all the same.
bool Screen::text(const Command &c)
{
    if (!font_) return true;
    bool whole = true;
    const int w = font_->width(), h = font_->height();
    int pen_x = c.x + c.left, pen_y = c.y;
    for (unsigned char ch : c.text) {
        if (ch == 0) break; // the text ends at its first zero
        if (ch < 0x20 || ch >= 0x80) ch = '?';
        if (pen_x + w >= c.right && pen_x != c.left) {
            pen_x = c.left;
            pen_y += 16 + c.line_gap;
        }
        const uint8_t *g = font_->glyph(ch);
        whole = whole && pen_x >= 0 && pen_y >= 0 && pen_x + w <= width_ && pen_y + h <= height_;
        if (g && pen_y < height_ && pen_x < width_ && pen_y + h > 0 && pen_x + w > 0) {
            for (int gy = 0; gy < h; gy++) {
                const uint8_t *row = g + static_cast<size_t>(gy) * font_->row_bytes();
                for (int gx = 0; gx < w; gx++) {
                    if ((row[gx / 8] >> (7 - gx % 8)) & 1) put(pen_x + gx, pen_y + gy, c.color);
                }
            }
        }
        pen_x += w + c.char_gap;
    }
    return whole;
}

void Screen::bitmap(const Command &c, const PackedFile *images, std::string *note)
{
    if (!images || c.image >= images->files.size()) {
        if (note) *note = "no image " + std::to_string(c.image) + " in the packed file";
        return;
    }
    const auto [at, size] = images->files[c.image];
    std::string why;
    const auto bmp = decode_bitmap(images->bytes.data() + at, size, &why);
    if (!bmp) {
        if (note) *note = "image " + std::to_string(c.image) + ": " + why;
        return;
    }
    for (int y = 0; y < bmp->height; y++) {
        for (int x = 0; x < bmp->width; x++) {
            const Rgbt p = bmp->palette[bmp->index[static_cast<size_t>(y) * bmp->width + x]];
            if (p.r == c.color.r && p.g == c.color.g && p.b == c.color.b) continue;
            put(c.x + x, c.y + y, p);
        }
    }
}

bool Screen::draw(const Command &c, const PackedFile *images, std::string *note)
{
    switch (c.code) {
    case Code::MaskOpen:
        mask_on = true, mask_cb = c.cb, mask_cr = c.cr;
        break;
    case Code::MaskClose:
        mask_on = false;
        break;
    case Code::Begin:
        open = true;
        break;
    case Code::Show:
        break;
    case Code::Close:
        open = false;
        break;
    case Code::DrawRectangle:
        outline(c.lx, c.ty, c.rx, c.by, Rgbt{c.color.r, c.color.g, c.color.b, 0}, c.line_width);
        break;
    case Code::SetRectangle:
        fill(c.lx, c.ty, c.rx, c.by, c.color);
        break;
    case Code::DrawText:
        return text(c);
    case Code::DrawBitmap:
        bitmap(c, images, note);
        break;
    case Code::SetScreen:
        fill(0, 0, width_ - 1, height_ - 1, c.color);
        break;
    case Code::ScrollRectangle:
        scroll(c.lx, c.ty, c.rx, c.by, c.mx, c.my);
        break;
    }
    return true;
}

Picture Screen::picture(const std::function<void(int, int, uint8_t *)> &camera) const
{
    Picture pic(width_, height_);
    for (int y = 0; y < height_; y++) {
        for (int x = 0; x < width_; x++) {
            const Px &p = px(x, y);
            uint8_t *o = pic.at(x, y);
            if (p.through) {
                if (camera) camera(x, y, o); // black without a camera
            } else {
                o[0] = p.r, o[1] = p.g, o[2] = p.b;
            }
        }
    }
    return pic;
}

void Screen::save(StateWriter &w) const
{
    w.u64(pixels_.size());
    w.shared(pixels_.data(), pixels_.size() * sizeof(Px), kept_);
    w.u64(writes_);
    w.u32(mask_cb);
    w.u32(mask_cr);
    w.flag(mask_on);
    w.flag(open);
}

void Screen::load(StateReader &r)
{
    if (r.u64() != pixels_.size()) return r.fail();
    static_assert(sizeof(Px) == 4 && std::is_trivially_copyable_v<Px>);
    r.shared(pixels_.data(), pixels_.size() * sizeof(Px));
    writes_ = r.u64();
    mask_cb = uint16_t(r.u32());
    mask_cr = uint16_t(r.u32());
    mask_on = r.flag();
    open = r.flag();
}

} // namespace robosim::remote
