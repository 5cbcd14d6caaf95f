// Source file and line of a code address, from the DWARF line table an
// image built with -g carries. An image without debug information has an
// empty table and every lookup answers nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace robosim {

struct SourceLine {
    std::string file; // as the compiler recorded it, shortened to the working directory
    unsigned line = 0;
    std::string text() const { return file + ":" + std::to_string(line); } // "demo_app/app.cpp:42"
};

class SourceLines {
public:
    // Reads the line table of an ELF file held in memory. Returns "" or why
    // the debug information could not be read (no debug information is not
    // an error).
    std::string read(const std::vector<uint8_t> &elf);

    std::optional<SourceLine> at(uint32_t address) const;
    bool empty() const { return rows_.empty(); }
    // True for code of the runtime and its C library (compiled from the
    // SDK's Internals/ and libc/), which a report looks past to the
    // application's call.
    bool runtime(uint32_t address) const;

    // The table as address ranges [lo, hi), each of one file and line (0
    // where the compiler named none), in address order.
    struct Range {
        uint32_t lo, hi;
        const std::string *file;
        unsigned line;
    };
    std::vector<Range> ranges() const;

private:
    struct Row {
        uint32_t address;
        uint32_t file; // index into files_
        unsigned line;
        bool end; // first address past a sequence
    };
    std::vector<Row> rows_; // sorted by address
    std::vector<std::string> files_;
    std::vector<std::pair<uint32_t, uint32_t>> runtime_; // [begin, end), sorted
};

} // namespace robosim
