// The trace file: collapsed runs, the kinds kept, the size limit, valid
// JSON and UTF-8 whatever the guest hands over, text safe for a terminal,
// and write errors that are reported.
#include <nlohmann/json.hpp>

#include "sim/core/trace.h"
#include "sim_fixture.h"

using namespace robosim;
using events::Service;
using simtest::TempDir;

namespace {

std::vector<nlohmann::json> lines_of(const std::filesystem::path &p)
{
    std::vector<nlohmann::json> out;
    std::istringstream in(simtest::read_file(p));
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line)); // throws when invalid
    return out;
}

struct TraceFile : ::testing::Test {
    TempDir dir;
    std::filesystem::path path = dir / "trace.jsonl";
    uint64_t now = 0;
    Trace trace;
    void SetUp() override { trace.set_clock([this] { return now; }); }
    void poll(uint32_t result)
    {
        trace.event<Service>().set(Service::service, "ZOPI_GetCtrlStatus").set(Service::args, "{}").set(Service::result, result);
        now += 10000;
    }
};

TEST_F(TraceFile, RunsOfIdenticalEventsBecomeOneLineWithCountAndTimes)
{
    ASSERT_EQ(trace.open(path.string()), "");
    for (int i = 0; i < 5; i++) poll(0);
    poll(1024); // another result: a run of its own
    trace.event<events::Keys>().set(events::Keys::mask, 4);
    poll(0);
    poll(0);
    ASSERT_EQ(trace.close(), "");

    auto lines = lines_of(path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["count"], 5);
    EXPECT_EQ(lines[0]["t"], 0.0);
    EXPECT_DOUBLE_EQ(lines[0]["t_last"].get<double>(), 0.00004);
    EXPECT_EQ(lines[0]["result"], 0);
    EXPECT_FALSE(lines[1].contains("count")); // a single event stays as it was
    EXPECT_EQ(lines[1]["result"], 1024);
    EXPECT_EQ(lines[2]["kind"], "keys");
    EXPECT_EQ(lines[3]["count"], 2);
    EXPECT_EQ(trace.file_stats().events, 9u);
    EXPECT_EQ(trace.file_stats().lines, 4u);
}

TEST_F(TraceFile, OnlyTheKindsAndServicesAskedFor)
{
    trace.set_file_settings({{"GetCtrlStatus", "radio", "ZOPI_Sleep", "motr"}, 0});
    ASSERT_EQ(trace.open(path.string()), "");
    poll(0);
    trace.event<Service>().set(Service::service, "ZOPI_Sleep").set(Service::result, 0);
    trace.event<Service>().set(Service::service, "ZOPI_IRon").set(Service::result, 0);
    trace.event<events::Radio>().set(events::Radio::frame, "sound");
    trace.event<events::Warning>().set(events::Warning::message, "x");
    ASSERT_EQ(trace.close(), "");

    std::vector<std::string> kept;
    for (auto &l : lines_of(path)) kept.push_back(l.value("service", l["kind"].get<std::string>()));
    EXPECT_EQ(kept, (std::vector<std::string>{"ZOPI_GetCtrlStatus", "ZOPI_Sleep", "radio"}));
    EXPECT_EQ(trace.unmatched(), std::vector<std::string>{"motr"});
}

TEST_F(TraceFile, PastItsLimitTheTraceSaysItStopped)
{
    trace.set_file_settings({{}, 400});
    ASSERT_EQ(trace.open(path.string()), "");
    for (uint32_t i = 0; i < 50; i++) poll(i); // all different
    ASSERT_EQ(trace.close(), "");

    auto lines = lines_of(path);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back()["kind"], "trace_stopped");
    EXPECT_EQ(lines.back()["limit"], 400);
    std::string text = simtest::read_file(path);
    uint64_t before_last = text.rfind('\n', text.size() - 2) + 1; // bytes before the last line
    EXPECT_LE(before_last, 400u);
    EXPECT_GT(before_last, 300u); // it filled up to the limit
    EXPECT_TRUE(trace.file_stats().stopped);
    EXPECT_LT(lines.size(), 10u);
}

TEST(TraceText, JsonStringsAreValidUtf8WhateverTheBytes)
{
    struct Case {
        std::string in, decoded;
    } cases[] = {
        {"A:\\Test\\Mobex.log", "A:\\Test\\Mobex.log"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"}, // well-formed: kept
        {"x\xed\xa0\x80y", "x\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdy"},       // a lone surrogate's bytes
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                           // overlong '/'
        {"\xff\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},           // no lead byte, cut short
        {std::string("q\"\\\x1b[2J\x7f\n", 10), std::string("q\"\\\x1b[2J\x7f\n", 10)},
    };
    for (const Case &c : cases) {
        std::string j = json_string(c.in);
        for (unsigned char ch : j) EXPECT_GE(ch, 0x20) << j; // control characters escaped
        EXPECT_EQ(nlohmann::json::parse(j).get<std::string>(), c.decoded) << j;
    }
}

TEST(TraceText, TerminalTextEscapesControlsAndBadBytes)
{
    EXPECT_EQ(terminal_text("plain caf\xc3\xa9"), "plain caf\xc3\xa9");
    EXPECT_EQ(terminal_text("\x1b]0;title\x07red\x1b[31m"), "\\x1b]0;title\\x07red\\x1b[31m");
    EXPECT_EQ(terminal_text("csi\xc2\x9b" "2J"), "csi\\xc2\\x9b2J"); // C1 control in UTF-8
    EXPECT_EQ(terminal_text("a\nb\rc\x7f"), "a\\x0ab\\x0dc\\x7f");
    EXPECT_EQ(terminal_text("\xed\xa0\x80"), "\\xed\\xa0\\x80");
}

TEST_F(TraceFile, AFullDiskIsReported)
{
    ASSERT_EQ(trace.open("/dev/full"), "");
    for (uint32_t i = 0; i < 2000; i++) poll(i);
    std::string err = trace.close();
    EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
    EXPECT_NE(err.find("No space left"), std::string::npos) << err;
}

} // namespace
