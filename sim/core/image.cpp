#include "sim/core/image.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace robosim {

namespace {

// start..last byte of [start, end); a range that runs past 4 GiB says so
// rather than wrapping round to an address below its start.
std::string span_text(uint64_t start, uint64_t end)
{
    return hex32(uint32_t(start)) + ".." + (end - 1 > 0xFFFFFFFFull ? std::string("past 0xFFFFFFFF") : hex32(uint32_t(end - 1)));
}

template <class T> bool fetch(const std::vector<uint8_t> &file, uint64_t offset, T &out)
{
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

} // namespace

std::string hex32(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

std::string Image::load(const std::string &path, uint32_t ram_end)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read " + path;
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(file, path, ram_end);
}

std::string Image::parse(const std::vector<uint8_t> &file, const std::string &name, uint32_t ram_end)
{
    *this = Image();
    path_ = name;
    const std::string refuse = name + " is not a program image for the robot: ";
    Elf32_Ehdr eh;
    if (!fetch(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return refuse + "not an ELF file";
    if (eh.e_ident[EI_CLASS] != ELFCLASS32) return refuse + "not a 32-bit ELF file";
    if (eh.e_ident[EI_DATA] != ELFDATA2LSB) return refuse + "not little-endian";
    if (eh.e_machine != EM_ARM) return refuse + "not built for ARM (machine " + std::to_string(eh.e_machine) + ")";
    if (eh.e_type != ET_EXEC) return refuse + "not an executable (relocatable object or shared library)";
    if (eh.e_entry != kImageBase) return refuse + "its entry is " + hex32(eh.e_entry) + ", not 0x00200000";
    if (eh.e_phentsize != sizeof(Elf32_Phdr) || eh.e_phnum == 0) return refuse + "it has no program headers";

    entry_ = eh.e_entry;
    for (unsigned i = 0; i < eh.e_phnum; i++) {
        Elf32_Phdr ph;
        if (!fetch(file, uint64_t(eh.e_phoff) + uint64_t(i) * sizeof ph, ph)) return refuse + "truncated program headers";
        if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
        uint64_t end = uint64_t(ph.p_vaddr) + ph.p_memsz;
        if (ph.p_vaddr < kImageBase || end > ram_end) {
            return refuse + "a loadable segment lies at " + span_text(ph.p_vaddr, end) +
                   ", outside " + hex32(kImageBase) + ".." + hex32(ram_end - 1);
        }
        if (ph.p_filesz > ph.p_memsz) return refuse + "a segment has more file bytes than memory";
        if (uint64_t(ph.p_offset) + ph.p_filesz > file.size()) return refuse + "a segment runs past the end of the file";
        Segment s{ph.p_vaddr, ph.p_filesz, ph.p_memsz,
                  std::vector<uint8_t>(file.begin() + ph.p_offset, file.begin() + ph.p_offset + ph.p_filesz)};
        for (const Segment &o : segments_) {
            if (s.address < o.address + o.memory_size && o.address < s.address + s.memory_size) {
                return refuse + "two loadable segments overlap";
            }
        }
        segments_.push_back(std::move(s));
        end_ = std::max<uint32_t>(end_, uint32_t(end));
        if (ph.p_flags & PF_X) code_.emplace_back(ph.p_vaddr, ph.p_vaddr + ph.p_filesz);
    }
    if (segments_.empty()) return refuse + "it has no loadable segment";
    bool entry_loaded = false;
    for (const Segment &s : segments_) entry_loaded |= s.address <= entry_ && entry_ < s.address + s.file_size;
    if (!entry_loaded) return refuse + "no code is loaded at its entry 0x00200000";

    // Sections, when present, give the code ranges exactly and the symbols.
    // Broken ones are not a reason to refuse the image, which runs from its
    // segments, but the run is told that it has no names.
    if (eh.e_shoff != 0 && eh.e_shentsize != sizeof(Elf32_Shdr)) {
        sections_error_ = "its section headers are " + std::to_string(eh.e_shentsize) + " bytes each, not " +
                          std::to_string(sizeof(Elf32_Shdr));
    } else if (eh.e_shoff != 0) {
        std::vector<Elf32_Shdr> sh(eh.e_shnum);
        bool ok = true;
        for (unsigned i = 0; i < eh.e_shnum && ok; i++) ok = fetch(file, uint64_t(eh.e_shoff) + uint64_t(i) * sizeof(Elf32_Shdr), sh[i]);
        if (!ok) sections_error_ = "its section headers run past the end of the file";
        if (ok) {
            std::vector<std::pair<uint32_t, uint32_t>> code;
            for (const Elf32_Shdr &s : sh) {
                if (!(s.sh_flags & SHF_ALLOC) || !(s.sh_flags & SHF_EXECINSTR) || !s.sh_size) continue;
                // Code must lie in what is loaded, or it would be mapped where nothing was placed.
                uint64_t end = uint64_t(s.sh_addr) + s.sh_size;
                bool inside = false;
                for (const Segment &g : segments_) inside |= s.sh_addr >= g.address && end <= uint64_t(g.address) + g.memory_size;
                if (!inside) {
                    return refuse + "an executable section lies at " + span_text(s.sh_addr, end) +
                           ", outside its loadable segments";
                }
                code.emplace_back(s.sh_addr, uint32_t(end));
            }
            if (!code.empty()) code_ = code;
            for (const Elf32_Shdr &s : sh) {
                if (s.sh_type != SHT_SYMTAB) continue;
                if (s.sh_link >= sh.size() || sh[s.sh_link].sh_type != SHT_STRTAB) {
                    sections_error_ = "its symbol table names no string table";
                    continue;
                }
                const Elf32_Shdr &strtab = sh[s.sh_link];
                if (uint64_t(s.sh_offset) + s.sh_size > file.size() || uint64_t(strtab.sh_offset) + strtab.sh_size > file.size()) {
                    sections_error_ = "its symbol table runs past the end of the file";
                }
                for (uint64_t k = 0; k + sizeof(Elf32_Sym) <= s.sh_size; k += sizeof(Elf32_Sym)) {
                    Elf32_Sym sym;
                    if (!fetch(file, uint64_t(s.sh_offset) + k, sym)) break;
                    int type = ELF32_ST_TYPE(sym.st_info);
                    if (sym.st_name == 0 || sym.st_shndx == SHN_UNDEF) continue;
                    if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
                    uint64_t at = uint64_t(strtab.sh_offset) + sym.st_name;
                    if (at >= file.size()) continue;
                    const char *p = reinterpret_cast<const char *>(file.data() + at);
                    std::string nm(p, strnlen(p, file.size() - at));
                    // Mapping symbols ($a, $d, $t) mark code and data, not routines.
                    if (nm.empty() || nm[0] == '$') continue;
                    symbols_.push_back({nm, sym.st_value, sym.st_size, type == STT_FUNC,
                                        ELF32_ST_BIND(sym.st_info) != STB_LOCAL});
                }
            }
        }
    }
    std::stable_sort(symbols_.begin(), symbols_.end(),
                     [](const Symbol &a, const Symbol &b) { return (a.address & ~1u) < (b.address & ~1u); });
    bool entry_in_code = false;
    for (auto [b, e] : code_) entry_in_code |= entry_ >= b && entry_ < e;
    if (!entry_in_code) return refuse + "its entry 0x00200000 is not in its code";
    debug_error_ = lines_.read(file);
    if (debug_error_.empty() && !lines_.empty()) debug_error_ = unwinder_.read(file);
    return "";
}

std::optional<uint32_t> Image::symbol(std::string_view name) const
{
    const Symbol *local = nullptr;
    for (const Symbol &s : symbols_) {
        if (s.name != name) continue;
        if (s.global) return s.address;
        if (!local) local = &s;
    }
    if (local) return local->address;
    return std::nullopt;
}

const Symbol *Image::symbol_at(uint32_t address) const
{
    const Symbol *best = nullptr;
    for (const Symbol &s : symbols_) {
        uint32_t a = s.address & ~1u;
        if (a > address) break;
        // Among symbols at the same address prefer a routine, then a global.
        if (!best || a > (best->address & ~1u) || (s.function && !best->function) ||
            (s.function == best->function && s.global && !best->global)) {
            best = &s;
        }
    }
    if (!best) return nullptr;
    uint32_t a = best->address & ~1u;
    // A sized symbol that ends before address only counts when it is close.
    if (best->size && address >= a + best->size && address - (a + best->size) > 0x1000) return nullptr;
    return best;
}

std::string Image::describe(uint32_t address) const
{
    const Symbol *s = symbol_at(address);
    if (!s) return hex32(address);
    uint32_t off = address - (s->address & ~1u);
    if (off == 0) return s->name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "+0x%X", off);
    return s->name + buf;
}

} // namespace robosim
