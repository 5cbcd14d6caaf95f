// Whole runs of images: the delivered image to a clean exit, the command
// line's exit statuses, the trace and the summary.
#include <cctype>
#include <cstring>

#include "sim/core/clock.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

TEST(Run, DeliveredImageExitsCleanly)
{
    TempDir card;
    // The stop key held from the start: the application ends at its first pass.
    auto sim = simtest::make_sim("appimage", card.path, {"--keys", "0:0x100:hold"});
    RunResult r = sim->run();
    EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_EQ(r.status(), 0);
    EXPECT_NE(r.message.find("ZOPI_Exit"), std::string::npos) << r.message;
    EXPECT_GT(r.instructions, 0u);
}

TEST(Run, WithoutKeysTheDemoRunsUntilItsBudget)
{
    TempDir card;
    auto sim = simtest::make_sim("appimage", card.path, {"--max-time", "20ms"});
    RunResult r = sim->run();
    EXPECT_EQ(r.outcome, Outcome::TimeBudget) << r.message;
    // Service calls pass time without instructions; the run still stops on time.
    EXPECT_GE(r.time_ns, 20000000u);
    EXPECT_LT(r.time_ns, 20000000u + 20000u);
}

TEST(Run, ProbeImageWritesItsFile)
{
    TempDir card;
    auto sim = simtest::make_sim("probe_app", card.path);
    EXPECT_EQ(sim->run().outcome, Outcome::Exited);
    EXPECT_EQ(simtest::read_file(card / "probe.txt"), "probe\r\n");
}

TEST(Run, CommandLineStatuses)
{
    TempDir dir;
    const std::string card = (dir / "card").string(), app = simtest::arm_image("appimage");
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{app, "--card", card, "--keys", "0:0x100:hold"}, 0},
        {{app, "--card", card, "--max-time", "10ms"}, 21},
        {{"--help"}, 0},
        {{}, 2},
        {{app, "--no-such-option"}, 2},
        {{app, "--fps", "many"}, 2},
        {{ROBOSIM_EXE, "--card", card}, 3}, // an x86 executable
        {{(dir / "missing.elf").string(), "--card", card}, 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(simtest::run_robosim(c.args).status, c.status) << (c.args.empty() ? "" : c.args.back());
    }
}

// An option of one value given twice is refused rather than the last one
// silently taken; options that add up (key scripts, times) may repeat.
TEST(Run, RepeatedOptionsOfOneValueAreRefused)
{
    TempDir dir;
    Sim twice;
    EXPECT_EQ(twice.configure({"--card", "a", "--max-time", "1s", "--card=b"}),
              "--card is given twice (a, b); it takes one value");
    Sim adding;
    EXPECT_EQ(adding.configure({"--card", (dir / "card").string(), "--keys", "0.5:0x04", "--keys", "1:0x100:hold",
                                "--remote-at", "1s", "--remote-at", "2s", "--remote-png", (dir / "png").string(),
                                "--quiet", "--quiet"}),
              "");
}

// A small strict JSON reader: enough to prove that every trace line parses.
struct Json {
    const std::string &s;
    size_t i = 0;
    void ws() { while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++; }
    bool lit(const char *t) { size_t n = std::strlen(t); if (s.compare(i, n, t) != 0) return false; i += n; return true; }
    bool string()
    {
        if (s[i] != '"') return false;
        for (i++; i < s.size(); i++) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c < 0x20) return false;
            if (c == '"') { i++; return true; }
            if (c == '\\') {
                i++;
                if (i >= s.size() || std::string("\"\\/bfnrtu").find(s[i]) == std::string::npos) return false;
                if (s[i] == 'u') { if (i + 4 >= s.size()) return false; i += 4; }
            }
        }
        return false;
    }
    bool number()
    {
        size_t b = i;
        if (s[i] == '-') i++;
        while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) i++;
        return i > b;
    }
    bool value()
    {
        ws();
        if (i >= s.size()) return false;
        char c = s[i];
        if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            i++;
            ws();
            if (s[i] == close) { i++; return true; }
            for (;;) {
                ws();
                if (c == '{') { if (!string()) return false; ws(); if (s[i++] != ':') return false; }
                if (!value()) return false;
                ws();
                if (s[i] == close) { i++; return true; }
                if (s[i++] != ',') return false;
            }
        }
        if (c == '"') return string();
        return lit("true") || lit("false") || lit("null") || number();
    }
    bool whole() { return value() && (ws(), i == s.size()); }
};

TEST(Run, TraceIsJsonLinesAndSummaryNamesTheRun)
{
    TempDir dir;
    auto sim = simtest::make_sim("probe_app", dir / "card", {"--trace", (dir / "trace.jsonl").string(), "--count"});
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited);
    std::istringstream lines(simtest::read_file(dir / "trace.jsonl"));
    std::vector<std::string> services;
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(Json{line}.whole()) << line;
        EXPECT_EQ(line.rfind("{\"t\":", 0), 0u) << line; // every line carries its virtual time
        size_t at = line.find("\"service\":\"");
        if (at != std::string::npos) services.push_back(line.substr(at + 11, line.find('"', at + 11) - at - 11));
    }
    const std::vector<std::string> expected = {"ZOPI_FS_Open", "ZOPI_FS_FileCreate", "ZOPI_FS_FileOpen", "ZOPI_FS_FileWrite",
                                               "ZOPI_FS_FileClose", "ZOPI_FS_Close", "ZOPI_FreeVideoProc", "ZOPI_Exit"};
    EXPECT_EQ(services, expected);
    std::string trace = simtest::read_file(dir / "trace.jsonl");
    EXPECT_NE(trace.find("\"args\":{\"mode\":0,\"path\":"), std::string::npos);
    EXPECT_NE(trace.find("\"info\":{\"path\":\"A:\\\\probe.txt\"}"), std::string::npos);
    EXPECT_NE(trace.find("\"kind\":\"end\",\"outcome\":\"clean exit\",\"status\":0"), std::string::npos);

    std::ostringstream summary;
    sim->print_summary(summary);
    std::string s = summary.str();
    for (const char *part : {"virtual time", "instructions", "8 calls", "A:\\probe.txt: created, opened once, 7 bytes written",
                             "busiest"}) {
        EXPECT_NE(s.find(part), std::string::npos) << part << " in\n" << s;
    }
}

} // namespace
