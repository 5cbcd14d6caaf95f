// A program image for the robot: an ARM ELF executable linked for 0x200000,
// with its loadable bytes, its code ranges and its symbol table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Internals/layout/memory_map.h"
#include "sim/core/source_lines.h"
#include "sim/core/unwind.h"

namespace robosim {

constexpr uint32_t kImageBase = MBX_IMAGE_BASE;

std::string hex32(uint32_t v); // "0x0020ABCD"

struct Segment {
    uint32_t address;
    uint32_t file_size;
    uint32_t memory_size; // the bytes past file_size are the zeroed area
    std::vector<uint8_t> bytes;
};

struct Symbol {
    std::string name;
    uint32_t address; // bit 0 kept for Thumb routines
    uint32_t size;
    bool function;
    bool global;
};

class Image {
public:
    // Reads and checks an ELF file. Returns "" or a message saying why the
    // file is not a program image for the robot.
    std::string load(const std::string &path, uint32_t ram_end);
    // The same, from bytes in memory (name is used in messages).
    std::string parse(const std::vector<uint8_t> &file, const std::string &name, uint32_t ram_end);

    uint32_t entry() const { return entry_; }
    const std::vector<Segment> &segments() const { return segments_; }
    // [begin, end) address ranges of executable sections.
    const std::vector<std::pair<uint32_t, uint32_t>> &code() const { return code_; }
    uint32_t end() const { return end_; } // first address past the zeroed area
    const std::string &path() const { return path_; }

    std::optional<uint32_t> symbol(std::string_view name) const;
    const Symbol *symbol_at(uint32_t address) const; // the symbol that covers or precedes address
    // "Run+0x1c", or "0x00200140" when no symbol is near.
    std::string describe(uint32_t address) const;
    const std::vector<Symbol> &symbols() const { return symbols_; }
    // Source file and line of a code address, when the image carries debug
    // information; debug_error() says why it could not be read.
    std::optional<SourceLine> source(uint32_t address) const { return lines_.at(address); }
    bool has_source() const { return !lines_.empty(); }
    const SourceLines &lines() const { return lines_; }
    const std::string &debug_error() const { return debug_error_; }
    // Why the section headers, which give the symbols and exact code
    // ranges, could not be read in full ("" when they were, or are absent).
    const std::string &sections_error() const { return sections_error_; }
    // Code of the runtime or its C library rather than the application's.
    bool runtime(uint32_t address) const { return lines_.runtime(address); }
    const Unwinder &unwinder() const { return unwinder_; }

private:
    std::string path_;
    uint32_t entry_ = 0;
    uint32_t end_ = 0;
    std::vector<Segment> segments_;
    std::vector<std::pair<uint32_t, uint32_t>> code_;
    std::vector<Symbol> symbols_; // sorted by address
    SourceLines lines_;
    Unwinder unwinder_;
    std::string debug_error_;
    std::string sections_error_;
};

} // namespace robosim
