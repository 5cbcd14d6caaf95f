// Shared helpers of the simulator tests: the ARM images, a temporary card
// folder, and a simulator set up for a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/core/sim.h"

namespace simtest {

// build/arm/appimage, or build/arm/tests/NAME for the tests' own applications.
inline std::string arm_image(const std::string &name)
{
    if (name == "appimage") return std::string(MBX_ARM_BUILD_DIR) + "/appimage";
    return std::string(MBX_ARM_BUILD_DIR) + "/tests/" + name;
}

struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "robosim-test-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path operator/(const std::string &s) const { return path / s; }
};

inline std::string read_file(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path &p, const std::string &bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// The 1-based line of a test application's source (tests/apps/) that holds
// `text`, or 0.
inline unsigned source_line(const std::string &app, const std::string &text)
{
    std::istringstream in(read_file(std::string(MBX_TEST_APPS_DIR) + "/" + app));
    std::string line;
    for (unsigned n = 1; std::getline(in, line); n++) {
        if (line.find(text) != std::string::npos) return n;
    }
    return 0;
}

// A quiet simulator with the image loaded and the card in `card`.
inline std::unique_ptr<robosim::Sim> make_sim(const std::string &image, const std::filesystem::path &card,
                                              std::vector<std::string> options = {})
{
    auto sim = std::make_unique<robosim::Sim>();
    // Code that passes only because the emulator forgives unaligned
    // accesses would fail on the robot: every such access fails the test.
    options.insert(options.begin(), {"--quiet", "--card", card.string(), "--check-alignment"});
    std::string err = sim->configure(options);
    EXPECT_EQ(err, "");
    err = sim->load(arm_image(image));
    EXPECT_EQ(err, "") << "build the arm preset first";
    sim->on_unaligned([](const std::string &report) { ADD_FAILURE() << report; });
    return sim;
}

} // namespace simtest
