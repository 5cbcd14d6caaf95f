#include "sim/outputs/profile_files.h"

#include <map>
#include <tuple>

namespace robosim {

void write_collapsed(std::ostream &out, const CallTree &tree, bool cycles)
{
    const auto &nodes = tree.nodes();
    std::map<std::string, uint64_t> stacks;
    for (const CallTree::Node &n : nodes) {
        uint64_t w = cycles ? n.cycles : n.ir;
        if (!w) continue;
        std::string path = tree.names()[size_t(n.fn)];
        for (int p = n.parent; p >= 0; p = nodes[size_t(p)].parent) path = tree.names()[size_t(nodes[size_t(p)].fn)] + ";" + path;
        stacks[path] += w;
    }
    for (const auto &[path, w] : stacks) out << path << " " << w << "\n";
}

namespace {

struct Cost {
    uint64_t ir = 0, cycles = 0;
    void add(const Cost &c)
    {
        ir += c.ir;
        cycles += c.cycles;
    }
};

struct Place {
    std::string file;
    unsigned line = 0;
};

Place place_of(const Image &image, uint32_t address)
{
    if (auto s = image.source(address)) return {s->file, s->line};
    return {"???", 0};
}

} // namespace

void write_callgrind(std::ostream &out, CallTree &tree, const Machine &m, const std::string &command)
{
    const Image &image = m.image();
    // Self cost by function, file and line, from every block that ran.
    std::map<int, std::map<std::pair<std::string, unsigned>, Cost>> self;
    Cost total;
    for (const BlockInfo &b : m.blocks().blocks()) {
        if (!b.runs) continue;
        const size_t n = b.size / 4;
        std::vector<uint32_t> words(n), each(n, 1);
        uint32_t taken = 0;
        if (m.memory().peek(b.address, words.data(), b.size)) taken = block_timing(words.data(), n, each.data()).taken;
        for (size_t i = 0; i < n; i++) {
            const uint32_t a = b.address + uint32_t(4 * i);
            Place p = place_of(image, a);
            Cost c{b.runs, b.runs * each[i] + (i + 1 == n ? b.taken * taken : 0)};
            self[tree.function_of(a)][{p.file, p.line}].add(c);
            total.add(c);
        }
    }
    // Call edges: caller, call site, callee; inclusive cost from the tree.
    const auto &nodes = tree.nodes();
    std::vector<Cost> inclusive(nodes.size());
    for (size_t i = nodes.size(); i-- > 0;) {
        inclusive[i].add({nodes[i].ir, nodes[i].cycles});
        if (nodes[i].parent >= 0) inclusive[size_t(nodes[i].parent)].add(inclusive[i]);
    }
    struct Edge {
        uint64_t calls = 0;
        Cost cost;
    };
    std::map<int, std::map<std::tuple<uint32_t, int>, Edge>> edges;
    for (size_t i = 0; i < nodes.size(); i++) {
        if (nodes[i].parent < 0) continue;
        Edge &e = edges[nodes[size_t(nodes[i].parent)].fn][{nodes[i].site, nodes[i].fn}];
        e.calls += nodes[i].calls;
        e.cost.add(inclusive[i]);
    }
    for (const auto &[caller, _] : edges) self[caller]; // a caller that ran no code of its own still has its edges

    out << "# callgrind format\nversion: 1\ncreator: robosim\ncmd: " << command << "\npositions: line\nevents: Ir Cycles\n"
        << "summary: " << total.ir << " " << total.cycles << "\n\n";
    for (const auto &[fn, lines] : self) {
        const Place home = place_of(image, tree.entries()[size_t(fn)]);
        out << "fl=" << home.file << "\nfn=" << tree.names()[size_t(fn)] << "\n";
        std::string file = home.file;
        for (const auto &[where, c] : lines) {
            if (where.first != file) {
                out << (where.first == home.file ? "fe=" : "fi=") << where.first << "\n";
                file = where.first;
            }
            out << where.second << " " << c.ir << " " << c.cycles << "\n";
        }
        if (file != home.file) out << "fe=" << home.file << "\n";
        auto it = edges.find(fn);
        if (it != edges.end()) {
            for (const auto &[key, e] : it->second) {
                const auto [site, callee] = key;
                const Place target = place_of(image, tree.entries()[size_t(callee)]);
                out << "cfl=" << target.file << "\ncfn=" << tree.names()[size_t(callee)] << "\ncalls=" << e.calls << " "
                    << target.line << "\n"
                    << place_of(image, site).line << " " << e.cost.ir << " " << e.cost.cycles << "\n";
            }
        }
        out << "\n";
    }
}

} // namespace robosim
