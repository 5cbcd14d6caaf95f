#include "sim/outputs/vcd.h"

#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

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

bool write_vcd(std::ostream &out, const Signals &signals, uint64_t limit)
{
    std::ostringstream h;
    const auto all = signals.all();
    std::vector<std::string> ids;
    h << "$version robosim $end\n$timescale 1ns $end\n$scope module robot $end\n";
    for (size_t i = 0; i < all.size(); i++) {
        ids.push_back(std::string(1, char('!' + i)));
        h << "$var " << (all[i]->is_signed ? "integer" : "wire") << ' ' << all[i]->bits << ' ' << ids[i] << ' '
            << all[i]->name << " $end\n";
    }
    h << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (size_t i = 0; i < all.size(); i++) h << value_text(*all[i], all[i]->at(0), ids[i]) << "\n";
    h << "$end\n";

    out << h.str();
    uint64_t bytes = h.str().size();

    // Every later change by time, signals in declaration order within a time.
    std::map<uint64_t, std::vector<std::pair<size_t, int64_t>>> by_time;
    for (size_t i = 0; i < all.size(); i++) {
        for (const Signals::Change &c : all[i]->changes) {
            if (c.t_ns > 0) by_time[c.t_ns].emplace_back(i, c.value);
        }
    }
    std::string step;
    for (const auto &[t, changes] : by_time) {
        step = '#' + std::to_string(t) + '\n';
        for (const auto &[i, v] : changes) step += value_text(*all[i], v, ids[i]) + '\n';
        if (limit && bytes + step.size() > limit) {
            out << "$comment the dump reached its limit of " << limit
                << " bytes (--vcd-limit); later changes are not written $end\n";
            return true;
        }
        out << step;
        bytes += step.size();
    }
    if (by_time.empty() || by_time.rbegin()->first < signals.end_ns) out << '#' << signals.end_ns << '\n';
    return false;
}

std::string write_vcd(const std::string &path, const Signals &signals, uint64_t limit, bool *cut)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot write " + path;
    const bool was_cut = write_vcd(out, signals, limit);
    if (cut) *cut = was_cut;
    out.flush();
    if (!out) return "could not write " + path;
    return "";
}

} // namespace robosim
