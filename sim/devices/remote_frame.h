// The remote control's frame decoder: checks a received command frame
// (tag, length, checksum, trailer, index, every command's size) and turns it
// into a list of commands. It never reads outside the bytes it is given.
//
// The frame's sizes, offsets and codes come from the one layout the runtime
// writes by (Internals/layout/remote_frame.h). The reading and writing of
// each command's fields here is the remote's own, kept apart from the
// runtime's writer on purpose as a cross-check; a test holds the bytes
// encode_command() writes to the layout's command sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Internals/layout/remote_frame.h"

namespace robosim::remote {

struct Rgbt {
    uint8_t r = 0, g = 0, b = 0, t = 0;
    bool operator==(const Rgbt &) const = default;
};

enum class Code : uint8_t {
    MaskOpen = ROSD_CMD_YUV_MASK_OPEN,
    MaskClose = ROSD_CMD_YUV_MASK_CLOSE,
    Begin = ROSD_CMD_OPEN,
    Show = ROSD_CMD_SHOW,
    Close = ROSD_CMD_CLOSE,
    DrawRectangle = ROSD_CMD_DRAW_RECTANGLE,
    SetRectangle = ROSD_CMD_SET_RECTANGLE,
    DrawText = ROSD_CMD_DRAW_TEXT,
    DrawBitmap = ROSD_CMD_DRAW_BITMAP,
    SetScreen = ROSD_CMD_SET_SCREEN,
    ScrollRectangle = ROSD_CMD_SCROLL_RECTANGLE,
};

// One decoded command; only the fields of its code are meaningful.
struct Command {
    Code code{};
    int16_t lx = 0, ty = 0, rx = 0, by = 0, mx = 0, my = 0; // rectangles, scroll
    int16_t x = 0, y = 0;                                    // text, bitmap
    Rgbt color;                                              // T is 0 for the outline
    uint8_t line_width = 0;                                  // outline
    uint16_t cb = 0, cr = 0;                                 // mask
    int16_t left = 0, right = 0, char_gap = 0, line_gap = 0; // text settings
    std::string text;                                        // the n - 1 bytes before the last zero
    uint8_t image = 0;                                       // bitmap
};

struct Frame {
    uint8_t index = 0;
    uint16_t length = 0;
    uint32_t sum = 0;
    std::vector<Command> commands; // the end command (Show or Close) last
};

struct Decoded {
    bool ok = false;
    std::string error; // why the frame is malformed, when it is
    Frame frame;
};

constexpr size_t kMaxFrame = ROSD_FRAME_SIZE;
constexpr size_t kMinFrame = ROSD_MIN_FRAME; // header, end command, trailer

Decoded decode_frame(const uint8_t *data, size_t size);

// The bytes of one command, and of a whole frame with its header and trailer
// (index as given, length and sum computed): what the robot's runtime sends.
std::vector<uint8_t> encode_command(const Command &c);
std::vector<uint8_t> encode_frame(uint8_t index, const std::vector<Command> &commands);

} // namespace robosim::remote
