#include "sim/outputs/vcd.h"

#include <fstream>
#include <map>
#include <ostream>

namespace robosim {

namespace {

// "b101 !" for vectors (two's complement in the signal's width), "1!" for wires.
std::string value_text(const Signals::Signal &s, int64_t v, const std::string &id)
{
    if (s.bits == 1) return (v ? "1" : "0") + id;
    const uint64_t u = s.bits >= 64 ? uint64_t(v) : uint64_t(v) & ((uint64_t(1) << s.bits) - 1);
    std::string bits;
    for (int i = s.bits - 1; i >= 0; i--) {
        if (!bits.empty() || (u >> i) & 1) bits += ((u >> i) & 1) ? '1' : '0';
    }
    return "b" + (bits.empty() ? "0" : bits) + " " + id;
}

} // namespace

void write_vcd(std::ostream &out, const Signals &signals)
{
    const auto all = signals.all();
    std::vector<std::string> ids;
    out << "$version robosim $end\n$timescale 1ns $end\n$scope module robot $end\n";
    for (size_t i = 0; i < all.size(); i++) {
        ids.push_back(std::string(1, char('!' + i)));
        out << "$var " << (all[i]->is_signed ? "integer" : "wire") << ' ' << all[i]->bits << ' ' << ids[i] << ' '
            << all[i]->name << " $end\n";
    }
    out << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (size_t i = 0; i < all.size(); i++) out << value_text(*all[i], all[i]->at(0), ids[i]) << "\n";
    out << "$end\n";

    // Every later change by time, signals in declaration order within a time.
    std::map<uint64_t, std::vector<std::pair<size_t, int64_t>>> by_time;
    for (size_t i = 0; i < all.size(); i++) {
        for (const Signals::Change &c : all[i]->changes) {
            if (c.t_ns > 0) by_time[c.t_ns].emplace_back(i, c.value);
        }
    }
    for (const auto &[t, changes] : by_time) {
        out << '#' << t << '\n';
        for (const auto &[i, v] : changes) out << value_text(*all[i], v, ids[i]) << '\n';
    }
    if (by_time.empty() || by_time.rbegin()->first < signals.end_ns) out << '#' << signals.end_ns << '\n';
}

std::string write_vcd(const std::string &path, const Signals &signals)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot write " + path;
    write_vcd(out, signals);
    out.flush();
    if (!out) return "could not write " + path;
    return "";
}

} // namespace robosim
