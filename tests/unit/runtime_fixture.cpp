#include "runtime_fixture.h"

namespace test_app {
std::function<void()> start;
std::function<int()> run;
std::function<void()> end;
} // namespace test_app

extern "C" {
void Start(void) { test_app::start(); }
bool Run(void) { return test_app::run() != 0; }
void End(void) { test_app::end(); }
}

void ResetRuntimeState()
{
    // lifecycle
    Log_Handle = -1;
    Osd_Flag = 0;

    // device control

    // text and log

    // drawing settings

    // remote display

    // images

    // overlay

    // audio

}
