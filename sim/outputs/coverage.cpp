#include "sim/outputs/coverage.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unordered_map>

namespace robosim {

namespace {

bool has_folder(const std::string &path, const std::string &folder)
{
    return path.compare(0, folder.size() + 1, folder + "/") == 0 || path.find("/" + folder + "/") != std::string::npos;
}

// B with a condition: a branch that can go either way.
bool conditional_branch(uint32_t insn)
{
    return (insn & 0x0F000000) == 0x0A000000 && insn >> 28 < 0xE;
}

std::string absolute(const std::string &path)
{
    if (!path.empty() && path[0] == '/') return path;
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) + "/" + path : path;
}

} // namespace

bool sdk_source(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return has_folder(path, "Internals") || has_folder(path, "libc") || name == "stdh.h" ||
           path.compare(0, 5, "/usr/") == 0 || path.compare(0, 3, "../") == 0;
}

void Coverage::add_options(Options &o)
{
    o.text("coverage", "FILE",
           "write an lcov tracefile of the application's source lines, functions and branches the run reached "
           "(lcov --summary, genhtml)",
           settings.path, Options::Output);
    o.boolean("coverage-all", "with --coverage: the SDK's own sources (the runtime, its C library) too", settings.all, Options::Output);
}

std::string Coverage::start()
{
    if (settings.path.empty()) return "";
    if (std::string err = check_output_file(settings.path, "--coverage"); !err.empty()) return err;
    if (!sim_.machine().image().has_source()) {
        sim_.warn("coverage", "the image has no debug information (build it with -g): the tracefile will be empty");
    }
    sim_.observe_blocks();
    return "";
}

void Coverage::finish()
{
    if (settings.path.empty()) return;
    std::ofstream out(settings.path, std::ios::binary);
    write(out);
    out.close();
    if (!out) sim_.output_failed("could not write " + settings.path);
}

void Coverage::write(std::ostream &out) const
{
    const Machine &m = sim_.machine();
    const Image &image = m.image();
    // How often each instruction ran, and each block's exit was a branch.
    std::unordered_map<uint32_t, uint64_t> runs, taken;
    for (const BlockInfo &b : m.blocks().blocks()) {
        if (!b.runs) continue;
        for (uint32_t a = b.address; a < b.address + b.size; a += 4) runs[a] += b.runs;
        taken[b.address + b.size - 4] += b.taken;
    }
    auto count = [](const std::unordered_map<uint32_t, uint64_t> &map, uint32_t a) {
        auto it = map.find(a);
        return it == map.end() ? uint64_t(0) : it->second;
    };
    struct Function {
        unsigned line;
        std::string name;
        uint64_t entered;
    };
    struct File {
        std::map<unsigned, uint64_t> lines;                    // a line's count: its busiest range's first address
        std::map<std::pair<unsigned, uint32_t>, uint32_t> branches; // (line, address) -> the instruction
        std::vector<Function> functions;
    };
    std::map<std::string, File> files;
    // Only sources that can be read back (libgcc's, say, are not on this machine).
    std::map<std::string, bool> readable;
    auto wanted = [&](const std::string &file) {
        if (!settings.all && sdk_source(file)) return false;
        auto it = readable.find(file);
        if (it == readable.end()) it = readable.emplace(file, std::filesystem::is_regular_file(absolute(file))).first;
        return it->second;
    };
    for (const SourceLines::Range &r : image.lines().ranges()) {
        if (!r.line || !wanted(*r.file)) continue;
        File &f = files[*r.file];
        uint64_t &line = f.lines[r.line];
        line = std::max(line, count(runs, r.lo));
        for (uint32_t a = r.lo; a + 4 <= r.hi; a += 4) {
            uint32_t insn = 0;
            if (m.memory().peek(a, &insn, 4) && conditional_branch(insn)) f.branches[{r.line, a}] = insn;
        }
    }
    for (const Symbol &s : image.symbols()) {
        if (!s.function) continue;
        const uint32_t entry = s.address & ~1u;
        auto src = image.source(entry);
        if (!src || !wanted(src->file)) continue;
        files[src->file].functions.push_back({src->line, s.name, count(runs, entry)});
    }

    out << "TN:\n";
    for (const auto &[name, f] : files) {
        out << "SF:" << absolute(name) << "\n";
        size_t hit = 0;
        for (const Function &fn : f.functions) out << "FN:" << fn.line << "," << fn.name << "\n";
        for (const Function &fn : f.functions) {
            out << "FNDA:" << fn.entered << "," << fn.name << "\n";
            hit += fn.entered > 0;
        }
        out << "FNF:" << f.functions.size() << "\nFNH:" << hit << "\n";
        // Each conditional branch: taken, and not taken; "-" where it never ran.
        size_t branches = 0, branches_hit = 0, block = 0;
        for (const auto &[where, insn] : f.branches) {
            const uint64_t ran = count(runs, where.second), went = std::min(count(taken, where.second), ran);
            for (int way = 0; way < 2; way++) {
                const uint64_t n = way == 0 ? went : ran - went;
                out << "BRDA:" << where.first << "," << block << "," << way << ",";
                if (ran) out << n;
                else out << "-";
                out << "\n";
                branches++;
                branches_hit += ran && n;
            }
            block++;
        }
        out << "BRF:" << branches << "\nBRH:" << branches_hit << "\n";
        size_t lines_hit = 0;
        for (const auto &[line, n] : f.lines) {
            out << "DA:" << line << "," << n << "\n";
            lines_hit += n > 0;
        }
        out << "LF:" << f.lines.size() << "\nLH:" << lines_hit << "\nend_of_record\n";
    }
}

void Coverage::save(StateWriter &w) const
{
    w.flag(!settings.path.empty());
}

void Coverage::load(StateReader &r)
{
    if (r.flag() || !settings.path.empty()) r.fail();
}

} // namespace robosim
