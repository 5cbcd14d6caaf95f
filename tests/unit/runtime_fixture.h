// Every unit test starts from a fresh fake firmware and the runtime's
// globals as the loader leaves them.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "stdh.h"
#include "tests/fake/fake_firmware.h"

// Puts the runtime's global state back to its values at program start,
// through each file's own reset routine.
void ResetRuntimeState();

// The application contract as the unit tests see it: each test sets what
// Start, Run and End do.
namespace test_app {
extern std::function<void()> start;
extern std::function<int()> run; // any non-zero value asks for another pass
extern std::function<void()> end;
} // namespace test_app

extern "C" int MBX_Host_Main(void);

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        fake::fw().on_unmodelled = [](const fake::Call &c) {
            ADD_FAILURE() << "the fake firmware does not model " << c.name;
        };
        ResetRuntimeState();
        test_app::start = [] {};
        test_app::run = [] { return 0; };
        test_app::end = [] {};
    }
    fake::Firmware &fw() { return fake::fw(); }
};
