// A recording of a run: everything the run depended on, in one file, so
// that it can be run again exactly (robosim --replay): the simulator's
// version, the options as given, the image's and the font's digests and
// those of the other input files, the card folder as it was at the start,
// every input from a front end with the virtual time and instruction count
// at which it was applied, and the run's own events and ending for
// comparison. The file is JSON with a SHA-256 digest over the rest, so a
// damaged or edited file is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/control.h"
#include "sim/core/options.h"

namespace robosim {

// "robosim <digest of its sources>, unicorn <version>".
std::string emulator_version();
std::string sha256_hex(std::string_view bytes);
// The digest of a file's bytes, or "" with why in *error.
std::string sha256_file(const std::string &path, std::string *error);

struct Recording {
    struct File {
        std::string option; // "image", "font", or the option that named it
        std::string path;
        std::string sha256;
    };
    struct CardFile {
        std::string path;  // relative to the card folder, '/' between names; a folder ends in '/'
        std::string bytes;
    };

    std::string emulator;
    File image, font;
    std::string folder; // the working directory of the recorded run: its relative paths start there
    std::vector<File> input_files;
    std::vector<Options::Given> options; // as given, --record left out
    std::vector<CardFile> card;
    std::vector<Control::Input> inputs;
    int status = -1;
    uint64_t end_ns = 0, instructions = 0;
    std::string message;
    std::vector<std::string> events; // the trace lines

    // What a recording may hold; a recording past them is refused, whether
    // a run would make it or someone wrote it.
    static constexpr uint64_t kMaxFileBytes = uint64_t(256) << 20;
    static constexpr uint64_t kMaxEventBytes = uint64_t(256) << 20; // unpacked, as the trace's default limit
    static constexpr uint64_t kMaxEvents = uint64_t(4) << 20;
    static constexpr uint64_t kMaxCardBytes = uint64_t(64) << 20; // the card folder, kept whole

    // Both return "" or what went wrong.
    std::string write(const std::string &path) const;
    static std::string read(const std::string &path, Recording &out);

    // The files that the input options among `options` read (their role in
    // `registry`), with their digests now. "" or why one cannot be read.
    static std::string digest_inputs(const Options &registry, const std::vector<Options::Given> &options,
                                     std::vector<File> &out);
    // The card folder's files now (none when it does not exist).
    static std::string read_card(const std::string &folder, std::vector<CardFile> &out);
    // Writes them into an empty or new folder.
    static std::string write_card(const std::string &folder, const std::vector<CardFile> &files);
};

} // namespace robosim
