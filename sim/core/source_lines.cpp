/*
 * Loads the DWARF line table of an ELF image into sorted vectors, which the lookups then search by
 * address. read() empties the tables and refills them, and as its error returns come before the
 * first row is stored, a failed read leaves them empty. Rows name their file by an index into
 * files_, so a path is stored once however many rows use it. The binary searches in at() and
 * runtime() rely on the sorting at the end of read().
 */
#include "sim/core/source_lines.h"

#include <elfutils/libdw.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

namespace robosim {

namespace {

// Paths below the working directory are shown relative to it, as a person
// who started robosim from the project root would write them.
std::string shorten(std::string path)
{
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return path;
    // The trailing slash makes the match end at a directory boundary: with /work as working
    // directory, /work/app.cpp becomes app.cpp, while /work2/app.cpp stays whole.
    std::string cwd = std::string(buf) + "/";
    if (path.compare(0, cwd.size(), cwd) == 0) path.erase(0, cwd.size());
    return path;
}

// Looks for the section by name before libdw is opened, so that read() can tell an image without
// debug information, which is no error, from one whose debug information can't be read.
bool has_debug_info(Elf *elf)
{
    size_t names = 0;
    if (elf_getshdrstrndx(elf, &names) != 0) return false;
    for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr sh;
        const char *name = gelf_getshdr(scn, &sh) ? elf_strptr(elf, names, sh.sh_name) : nullptr;
        if (name && std::string(name) == ".debug_info") return true;
    }
    return false;
}

// The SDK's own sources, wherever the SDK sits: its runtime and C library.
bool runtime_source(const char *name)
{
    const std::string n = name ? name : "";
    for (const char *dir : {"Internals/", "libc/"}) {
        const size_t at = n.find(dir);
        // The directory name must start a path component: in "mylibc/a.c" the match at 2 follows a
        // 'y' and doesn't count.
        if (at != std::string::npos && (at == 0 || n[at - 1] == '/')) return true;
    }
    return false;
}

} // namespace

std::string SourceLines::read(const std::vector<uint8_t> &elf_bytes)
{
    rows_.clear();
    files_.clear();
    runtime_.clear();
    if (elf_version(EV_CURRENT) == EV_NONE) return "libelf is out of date";
    std::vector<char> copy(elf_bytes.begin(), elf_bytes.end()); // elf_memory wants writable bytes
    // Destruction runs in reverse order of declaration: dwarf, then elf, then the copy both read
    // from. Keep the three in this order.
    std::unique_ptr<Elf, int (*)(Elf *)> elf(elf_memory(copy.data(), copy.size()), elf_end);
    if (!elf) return std::string("reading the ELF file: ") + elf_errmsg(-1);
    if (!has_debug_info(elf.get())) return ""; // built without -g
    std::unique_ptr<Dwarf, int (*)(Dwarf *)> dwarf(dwarf_begin_elf(elf.get(), DWARF_C_READ, nullptr), dwarf_end);
    if (!dwarf) return std::string("reading the debug information: ") + dwarf_errmsg(-1);

    std::map<std::string, uint32_t> file_index;
    Dwarf_Off offset = 0, next = 0;
    size_t header = 0;
    while (dwarf_nextcu(dwarf.get(), offset, &next, &header, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die cu;
        Dwarf_Lines *lines = nullptr;
        size_t n = 0;
        // The unit's first DIE lies just past its header, hence offset + header. A runtime unit
        // has its address ranges noted here and still adds its line rows below.
        if (dwarf_offdie(dwarf.get(), offset + header, &cu) && runtime_source(dwarf_diename(&cu))) {
            Dwarf_Addr base = 0, begin = 0, end = 0;
            for (ptrdiff_t r = 0; (r = dwarf_ranges(&cu, r, &base, &begin, &end)) > 0;) {
                if (end > begin) runtime_.emplace_back(uint32_t(begin), uint32_t(end));
            }
        }
        if (dwarf_offdie(dwarf.get(), offset + header, &cu) && dwarf_getsrclines(&cu, &lines, &n) == 0) {
            for (size_t i = 0; i < n; i++) {
                Dwarf_Line *l = dwarf_onesrcline(lines, i);
                Dwarf_Addr addr = 0;
                int line = 0;
                bool end = false;
                if (!l || dwarf_lineaddr(l, &addr) != 0 || dwarf_lineno(l, &line) != 0) continue;
                const char *src = dwarf_linesrc(l, nullptr, nullptr);
                if (!src) continue;
                dwarf_lineendsequence(l, &end);
                // emplace leaves an existing entry alone, so a path seen before yields its old
                // index, and a new one gets the index that push_back is about to fill. The key is
                // the path as recorded, before shortening.
                auto [it, added] = file_index.emplace(src, uint32_t(files_.size()));
                if (added) files_.push_back(shorten(src));
                rows_.push_back({uint32_t(addr), it->second, unsigned(line), end});
            }
        }
        offset = next;
    }
    // Among rows at one address, a sequence's end comes before the row that
    // starts the next one, so a lookup lands on the latter.
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row &a, const Row &b) {
        return a.address < b.address || (a.address == b.address && a.end && !b.end);
    });
    std::sort(runtime_.begin(), runtime_.end());
    return "";
}

bool SourceLines::runtime(uint32_t address) const
{
    // UINT32_MAX sorts the key after a range that begins exactly at address. With the range
    // [0x100, 0x200), address 0x100 steps back to it and is inside, while 0x200 steps back to it
    // too but fails the end test.
    auto it = std::upper_bound(runtime_.begin(), runtime_.end(), std::make_pair(address, UINT32_MAX));
    return it != runtime_.begin() && address < std::prev(it)->second;
}

std::optional<SourceLine> SourceLines::at(uint32_t address) const
{
    // Finds the first row above address and steps back to the one covering it: with rows at 0x100
    // and 0x108, address 0x104 gets the row at 0x100.
    auto it = std::upper_bound(rows_.begin(), rows_.end(), address, [](uint32_t a, const Row &r) { return a < r.address; });
    if (it == rows_.begin()) return std::nullopt;
    --it;
    // An end row in front means that address lies in a gap between sequences or past the last one.
    if (it->end || it->line == 0) return std::nullopt;
    return SourceLine{files_[it->file], it->line};
}

std::vector<SourceLines::Range> SourceLines::ranges() const
{
    // The file pointers point into files_, so the result must not be used after another read() or
    // after this object is gone.
    std::vector<Range> out;
    for (size_t i = 0; i + 1 < rows_.size(); i++) {
        const Row &r = rows_[i];
        if (r.end || rows_[i + 1].address <= r.address) continue;
        out.push_back({r.address, rows_[i + 1].address, &files_[r.file], r.line});
    }
    return out;
}

} // namespace robosim
