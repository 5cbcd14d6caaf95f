// Coverage of an image with known executed and unexecuted lines and
// functions (tests/apps/profile_app.cpp), read back as lcov reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "sim_fixture.h"

namespace robosim {
namespace {

// The line of the application's source that holds `text`.
unsigned line_of(const std::string &text)
{
    std::istringstream in(simtest::read_file(std::string(MBX_TEST_APPS_DIR) + "/profile_app.cpp"));
    std::string line;
    for (unsigned n = 1; std::getline(in, line); n++) {
        if (line.find(text) != std::string::npos) return n;
    }
    ADD_FAILURE() << "no line with " << text;
    return 0;
}

// The line a function starts on, as the record's FN entry says.
std::string entry_line(const std::string &record, const std::string &fn)
{
    size_t end = record.find("," + fn + "\n");
    size_t start = record.rfind("FN:", end);
    if (end == std::string::npos || start == std::string::npos) return "?";
    return record.substr(start + 3, end - start - 3);
}

// The record of the file whose path ends in `name`, or "".
std::string record(const std::string &info, const std::string &name)
{
    for (size_t at = info.find("SF:"); at != std::string::npos; at = info.find("SF:", at + 1)) {
        size_t eol = info.find('\n', at);
        if (info.compare(eol - name.size(), name.size(), name) == 0) return info.substr(at, info.find("end_of_record", at) - at);
    }
    return "";
}

int run_quietly(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

TEST(Coverage, LinesFunctionsAndBranchesOfTheApplication)
{
    simtest::TempDir dir;
    const std::string path = (dir / "app.info").string();
    auto sim = simtest::make_sim("profile_app", dir.path, {"--coverage", path});
    ASSERT_EQ(sim->run().outcome, Outcome::Exited);
    const std::string info = simtest::read_file(path);
    const std::string app = record(info, "tests/apps/profile_app.cpp");
    ASSERT_FALSE(app.empty()) << info;
    EXPECT_EQ(info.find("/Internals/"), std::string::npos) << "the SDK's own sources are left out";
    const uint64_t leaf = 16 + sim->global32("Profile_Frames").value_or(0);
    const std::string leaf_runs = std::to_string(leaf);
    for (const std::string &want :
         std::vector<std::string>{"FNDA:0,Never_Called\n", "FNDA:3,Middle\n", "FNDA:1,Hop\n", "FNDA:1,Other\n",
                                  "FNDA:" + leaf_runs + ",Leaf\n", "DA:" + entry_line(app, "Never_Called") + ",0\n",
                                  "DA:" + entry_line(app, "Leaf") + "," + leaf_runs + "\n"}) {
        EXPECT_NE(app.find(want), std::string::npos) << want << " not in\n" << app;
    }
    // The loop of ten calls: its branch back taken nine times, not once;
    // the test for 12345 goes one way only.
    const std::string loop = "BRDA:" + std::to_string(line_of("i < 10; i++) s += Leaf(i)")) + ",";
    EXPECT_NE(app.find(loop + "0,0,9\n" + loop + "0,1,1\n"), std::string::npos) << app;
    const std::string once = "BRDA:" + std::to_string(line_of("== 12345")) + ",";
    EXPECT_NE(app.find(once + "1,0,1\n" + once + "1,1,0\n"), std::string::npos) << app;
    EXPECT_EQ(run_quietly("lcov --summary --rc lcov_branch_coverage=1 " + path), 0);
    EXPECT_EQ(run_quietly("genhtml --branch-coverage -o " + (dir / "html").string() + " " + path), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "html" / "index.html"));
}

TEST(Coverage, AllTakesTheSdkToo)
{
    simtest::TempDir dir;
    const std::string path = (dir / "all.info").string();
    auto sim = simtest::make_sim("profile_app", dir.path, {"--coverage", path, "--coverage-all"});
    ASSERT_EQ(sim->run().outcome, Outcome::Exited);
    const std::string main_cpp = record(simtest::read_file(path), "Internals/main.cpp");
    EXPECT_NE(main_cpp.find("FNDA:1,main\n"), std::string::npos) << main_cpp;
}

} // namespace
} // namespace robosim
