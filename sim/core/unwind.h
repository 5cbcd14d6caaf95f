// The calls in progress at a stop, from the call-frame information
// (.debug_frame) an image built with -g carries: each step takes the
// registers of one frame to those of its caller.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace robosim {

class Unwinder {
public:
    using Regs = std::array<uint32_t, 16>; // r0-r15 (13 sp, 14 lr, 15 pc)
    using Read32 = std::function<std::optional<uint32_t>(uint32_t address)>;

    // Reads the call-frame information of an ELF file held in memory.
    // Returns "" or why it could not be read (none at all is not an error).
    std::string read(const std::vector<uint8_t> &elf);
    bool empty() const { return !state_; }

    // One frame up: regs holds a frame's registers and answers true with the
    // caller's in it (pc the return address), or false where the information
    // ends. `innermost` is true for the frame that was stopped in, whose pc
    // is the instruction itself rather than a return address.
    bool step(Regs &regs, bool innermost, const Read32 &read32) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace robosim
