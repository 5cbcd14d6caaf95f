// The formatter benchmark's side that needs no emulator: the expected text of
// each line from the host's snprintf, the code size of an image from its
// ELF sections, and the printed table.
#pragma once

#include <elf.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format_lines.h"

namespace bench {

// The text C's printf gives for a line: every line of the set is formatted
// alike by both formatters under test.
inline std::string expected_text(const Line &line)
{
    std::vector<uint64_t> words; // each argument as the host passes it
    std::vector<const char *> strings;
    for (const Arg &a : line.args) {
        words.push_back(a.is_string ? reinterpret_cast<uintptr_t>(a.text.c_str())
                                    : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a.word))));
    }
    words.resize(8, 0);
    char out[512];
    // Eight integer-class words: on the host each travels in a 64-bit slot,
    // so a %d reads the low half of its word and a %s the whole of it.
    int n = std::snprintf(out, sizeof out, line.fmt, words[0], words[1], words[2], words[3], words[4],
                          words[5], words[6], words[7]);
    return std::string(out, n > 0 ? static_cast<size_t>(n) : 0);
}

// Bytes an image loads: its allocated sections that have contents.
inline uint32_t loaded_size(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < sizeof(Elf32_Ehdr)) return 0;
    auto *eh = reinterpret_cast<const Elf32_Ehdr *>(b.data());
    uint32_t total = 0;
    for (int i = 0; i < eh->e_shnum; i++) {
        auto *sh = reinterpret_cast<const Elf32_Shdr *>(b.data() + eh->e_shoff + i * eh->e_shentsize);
        if ((sh->sh_flags & SHF_ALLOC) && sh->sh_type != SHT_NOBITS) total += sh->sh_size;
    }
    return total;
}

} // namespace bench
