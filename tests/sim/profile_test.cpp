// The profiler on an image with a known call graph (tests/apps/profile_app.cpp):
// exact weights and call counts, as collapsed stacks and as callgrind_annotate
// reads the callgrind file back.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "sim_fixture.h"

namespace robosim {
namespace {

uint64_t words_of(Sim &sim, const std::string &fn)
{
    for (const Symbol &s : sim.machine().image().symbols()) {
        if (s.name == fn) return s.size / 4;
    }
    ADD_FAILURE() << "no symbol " << fn;
    return 0;
}

std::map<std::string, uint64_t> read_collapsed(const std::string &text)
{
    std::map<std::string, uint64_t> m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t space = line.rfind(' ');
        EXPECT_NE(space, std::string::npos) << line;
        EXPECT_EQ(m.count(line.substr(0, space)), 0u) << "a stack twice: " << line;
        m[line.substr(0, space)] = std::stoull(line.substr(space + 1));
    }
    return m;
}

std::string run_command(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << command << "\n" << out;
    return out;
}

struct Profiled {
    simtest::TempDir dir;
    std::unique_ptr<Sim> sim;
    std::map<std::string, uint64_t> stacks;
    std::string callgrind;
    uint64_t leaf = 0, frames = 0;

    explicit Profiled(std::vector<std::string> options = {})
    {
        options.insert(options.end(), {"--profile", (dir / "p.folded").string(), "--callgrind", (dir / "cg.out").string()});
        sim = simtest::make_sim("profile_app", dir.path, options);
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
        stacks = read_collapsed(simtest::read_file(dir / "p.folded"));
        callgrind = simtest::read_file(dir / "cg.out");
        leaf = words_of(*sim, "Leaf");
        frames = sim->global32("Profile_Frames").value_or(0);
    }
};

TEST(Profile, CollapsedStacksHaveExactWeights)
{
    Profiled p;
    ASSERT_EQ(p.leaf, 3u) << "Leaf is straight-line code: x * 3 + 1, and the return";
    ASSERT_GT(p.frames, 2u);
    const std::string start = "_start;main;Start";
    EXPECT_EQ(p.stacks[start + ";Leaf"], 10 * p.leaf);
    EXPECT_EQ(p.stacks[start + ";Middle;Leaf"], 6 * p.leaf);
    // Hop ends in a branch to Other: Other replaces it under Start.
    EXPECT_EQ(p.stacks[start + ";Other"], words_of(*p.sim, "Other"));
    EXPECT_EQ(p.stacks.count(start + ";Hop;Other"), 0u);
    EXPECT_GT(p.stacks[start + ";Hop"], 0u);
    // The per-frame routine is a root of its own.
    EXPECT_EQ(p.stacks["Profile_Frame;Leaf"], p.frames * p.leaf);
    EXPECT_EQ(p.stacks.count("Never_Called"), 0u);
    uint64_t sum = 0;
    for (auto &[stack, w] : p.stacks) sum += w;
    EXPECT_EQ(sum, p.sim->machine().instructions());
}

TEST(Profile, CyclesWeighWithTimingCycles)
{
    Profiled p({"--timing", "cycles"});
    uint64_t sum = 0;
    for (auto &[stack, w] : p.stacks) sum += w;
    EXPECT_EQ(sum, p.sim->machine().cycles());
    EXPECT_GT(sum, p.sim->machine().instructions());
    // Leaf's three single-cycle instructions end in bx lr: 2 + 3 cycles a call.
    EXPECT_EQ(p.stacks["_start;main;Start;Leaf"], 10 * 5u);
}

TEST(Profile, CallgrindReadBackByCallgrindAnnotate)
{
    Profiled p;
    const std::string path = (p.dir / "cg.out").string();
    // Self cost by function, and inclusive cost with the calls under it.
    std::string self = run_command("callgrind_annotate " + path + " 2>&1");
    std::string inclusive = run_command("callgrind_annotate --inclusive=yes " + path + " 2>&1");
    auto first_number = [](const std::string &report, const std::string &fn) -> uint64_t {
        std::istringstream in(report);
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() > fn.size() && line.compare(line.size() - fn.size(), fn.size(), fn) == 0) {
                std::string digits;
                for (char c : line.substr(0, line.find('('))) {
                    if (isdigit(static_cast<unsigned char>(c))) digits += c;
                }
                return digits.empty() ? 0 : std::stoull(digits);
            }
        }
        ADD_FAILURE() << fn << " not in\n" << report;
        return 0;
    };
    EXPECT_EQ(first_number(self, "PROGRAM TOTALS"), p.sim->machine().instructions());
    EXPECT_EQ(first_number(self, "profile_app.cpp:Leaf"), (16 + p.frames) * p.leaf);
    const uint64_t middle_self = first_number(self, "profile_app.cpp:Middle");
    EXPECT_EQ(first_number(inclusive, "profile_app.cpp:Middle"), middle_self + 6 * p.leaf);
    // The call edges and their counts, summed over the call sites.
    auto edge = [&](const std::string &caller, const std::string &callee) {
        size_t at = p.callgrind.find("\nfn=" + caller + "\n");
        if (at == std::string::npos) return uint64_t(0);
        const size_t end = p.callgrind.find("\n\n", at);
        const std::string record = "cfn=" + callee + "\ncalls=";
        uint64_t calls = 0;
        for (size_t e = p.callgrind.find(record, at); e < end; e = p.callgrind.find(record, e + 1)) {
            calls += std::stoull(p.callgrind.substr(e + record.size()));
        }
        return calls;
    };
    EXPECT_EQ(edge("Start", "Leaf"), 10u);
    EXPECT_EQ(edge("Middle", "Leaf"), 6u);
    EXPECT_EQ(edge("Start", "Middle"), 3u);
    EXPECT_EQ(edge("Start", "Other"), 1u);
    EXPECT_EQ(edge("Profile_Frame", "Leaf"), p.frames);
}

} // namespace
} // namespace robosim
