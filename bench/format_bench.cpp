// Formatter benchmark: the runtime's kprintf against newlib's vsnprintf (full
// and nano), each formatting a set of typical log lines inside the simulator,
// counted in guest instructions; and the code each adds to an image.
//
//   format_bench ARM_BUILD_DIR
//
// The table goes to standard output. The exit status is non-zero only when a
// formatter's text differs from the host's snprintf or a call fails; the
// goals (at most 0.40 of newlib's instructions over the lines and 0.60 on
// any one, code at most 1.5 times the size before the copy loops were
// written by hand, a tenth of newlib's) are reported, not enforced.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/format_bench_report.h"
#include "bench/format_lines.h"
#include "sim/core/sim.h"

namespace {

struct Peer {
    const char *name;
    std::string image;
    const char *symbol;
    bool sized; // vsnprintf(buf, size, fmt, ap) rather than kprintf(buf, fmt, ap)
};

struct Lines {
    std::vector<uint64_t> instructions; // per line
    bool ok = true;
};

constexpr uint32_t kOutSize = 512;

// One simulator per peer; one call per line, after one call that is not
// counted (newlib sets up its state on the first).
Lines measure(const Peer &peer, const std::filesystem::path &card)
{
    Lines result;
    robosim::Sim sim;
    std::string err = sim.configure({"--quiet", "--card", card.string()});
    if (err.empty()) err = sim.load(peer.image);
    if (!err.empty()) {
        std::fprintf(stderr, "%s: %s\n", peer.name, err.c_str());
        result.ok = false;
        return result;
    }
    robosim::GuestMemory &mem = sim.memory();
    const uint32_t out = sim.machine().allocate(kOutSize, "benchmark output");
    const uint32_t scratch = sim.machine().allocate(4096, "benchmark format and arguments");

    auto run = [&](const bench::Line &line, uint64_t *count) {
        // Format, then the strings, then the argument words (the va_list).
        uint32_t at = scratch;
        auto place = [&](const std::string &s) {
            uint32_t a = at;
            mem.write(a, s.c_str(), s.size() + 1);
            at = (at + static_cast<uint32_t>(s.size()) + 4) & ~3u;
            return a;
        };
        const uint32_t fmt = place(line.fmt);
        std::vector<uint32_t> words;
        for (const bench::Arg &a : line.args) words.push_back(a.is_string ? place(a.text) : a.word);
        const uint32_t ap = at;
        for (uint32_t w : words) {
            mem.write32(at, w);
            at += 4;
        }
        std::vector<uint32_t> regs = peer.sized ? std::vector<uint32_t>{out, kOutSize, fmt, ap}
                                                : std::vector<uint32_t>{out, fmt, ap};
        robosim::CallResult r = sim.call(peer.symbol, regs);
        if (!r.returned()) {
            std::fprintf(stderr, "%s: \"%s\": %s\n", peer.name, line.fmt, r.message.c_str());
            return false;
        }
        std::string got(r.r0 < kOutSize ? r.r0 : kOutSize, '\0');
        mem.read(out, got.data(), got.size());
        const std::string want = bench::expected_text(line);
        if (got != want) {
            std::fprintf(stderr, "%s: \"%s\" gave \"%s\", expected \"%s\"\n", peer.name, line.fmt, got.c_str(),
                         want.c_str());
            return false;
        }
        *count = r.instructions;
        return true;
    };

    uint64_t unused = 0;
    result.ok = run(bench::lines().front(), &unused);
    for (const bench::Line &line : bench::lines()) {
        uint64_t n = 0;
        result.ok = run(line, &n) && result.ok;
        result.instructions.push_back(n);
    }
    return result;
}

std::string quoted(const char *s)
{
    std::string q = "\"" + std::string(s) + "\"";
    return q.size() > 44 ? q.substr(0, 41) + "...\"" : q;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: format_bench ARM_BUILD_DIR\n");
        return 2;
    }
    const std::string arm = argv[1];
    const std::filesystem::path card = std::filesystem::temp_directory_path() / "format_bench_card";
    std::filesystem::create_directories(card);

    const std::vector<Peer> peers = {
        {"kprintf", arm + "/appimage", "kprintf", false},
        {"newlib", arm + "/bench/bench_newlib", "vsnprintf", true},
        {"nano", arm + "/bench/bench_nano", "vsnprintf", true},
    };
    std::vector<Lines> results;
    bool ok = true;
    for (const Peer &p : peers) {
        results.push_back(measure(p, card));
        ok = ok && results.back().ok;
    }
    std::filesystem::remove_all(card);
    if (!ok) return 1;

    std::printf("Guest instructions per formatted line (ARM926 in the simulator, exact counts)\n\n");
    std::printf("%-10s %-44s %8s %8s %8s %9s\n", "kind", "format", "kprintf", "newlib", "nano", "k/newlib");
    uint64_t total[3] = {0, 0, 0};
    double worst = 0, sum_of_ratios = 0;
    const auto &lines = bench::lines();
    for (size_t i = 0; i < lines.size(); i++) {
        uint64_t k = results[0].instructions[i], n = results[1].instructions[i], z = results[2].instructions[i];
        total[0] += k;
        total[1] += n;
        total[2] += z;
        double ratio = double(k) / double(n);
        if (ratio > worst) worst = ratio;
        sum_of_ratios += ratio;
        std::printf("%-10s %-44s %8llu %8llu %8llu %9.2f\n", lines[i].kind, quoted(lines[i].fmt).c_str(),
                    (unsigned long long)k, (unsigned long long)n, (unsigned long long)z, ratio);
    }
    const double count = double(lines.size());
    std::printf("%-10s %-44s %8.0f %8.0f %8.0f %9.2f\n\n", "mean", "", total[0] / count, total[1] / count,
                total[2] / count, double(total[0]) / double(total[1]));

    // Code size: what each formatter adds to an image that holds nothing else.
    const uint32_t empty = bench::loaded_size(arm + "/bench/bench_empty");
    const uint32_t k = bench::loaded_size(arm + "/bench/bench_kprintf") - empty;
    const uint32_t n = bench::loaded_size(arm + "/bench/bench_newlib") - empty;
    const uint32_t z = bench::loaded_size(arm + "/bench/bench_nano") - empty;
    std::printf("Code and data added to an image (bytes, -Os, unused sections dropped)\n");
    std::printf("  kprintf %6u   newlib vsnprintf %6u   newlib-nano vsnprintf %6u   kprintf/newlib %.3f\n\n", k, n, z,
                double(k) / double(n));

    // The size before the copy loops and the plain conversions' way were
    // written for speed: the yardstick of the size goal.
    constexpr uint32_t kSizeBefore = 2085;
    const double mean_ratio = double(total[0]) / double(total[1]);
    const double line_mean = sum_of_ratios / count;
    const bool fast = mean_ratio <= 0.40 && line_mean <= 0.40 && worst <= 0.60;
    std::printf("Goal: at most 0.40 of newlib's instructions over the lines, no line above 0.60: "
                "all lines %.2f, mean of the lines' ratios %.2f, worst line %.2f (%s)\n",
                mean_ratio, line_mean, worst, fast ? "met" : "not met");
    std::printf("Goal: code at most 1.5 times %u bytes (%u): %u bytes, %.2f times (%s)\n", kSizeBefore,
                kSizeBefore * 3 / 2, k, double(k) / kSizeBefore, k * 2 <= kSizeBefore * 3 ? "met" : "not met");
    std::printf("Goal: at most a tenth of newlib's code size: %.3f (%s)\n", double(k) / double(n),
                double(k) <= 0.1 * double(n) ? "met" : "not met");
    return 0;
}
