#include "runtime_fixture.h"

#include <cstring>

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
    Motor_State = 0;

    // text and log
    std::memset(MBX_Print_Buffer, 0, sizeof MBX_Print_Buffer);
    std::memset(Log_Buffer, 0, sizeof Log_Buffer);

    // drawing settings
    Linewidth = 0;
    tLeftBoundary = 2;
    tRightBoundary = 158;
    tCharInterval = 2;
    tLineInterval = 2;
    tColor = Color{255, 255, 255, 0};

    // remote display

    // images

    // overlay

    // audio

}
