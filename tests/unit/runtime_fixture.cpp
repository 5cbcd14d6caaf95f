/*
 * Forwards the C entry points Start, Run and End to std::function objects that each test can
 * replace; calling one while it is empty throws std::bad_function_call.
 */
#include "runtime_fixture.h"

#include "Internals/reset.h"

namespace test_app {
std::function<void()> start;
std::function<int()> run;
std::function<void()> end;
} // namespace test_app

extern "C" {
void Start(void) { test_app::start(); }
// A result of 2 or -1 becomes plain true.
bool Run(void) { return test_app::run() != 0; }
void End(void) { test_app::end(); }
}

// Leaves the test_app functions alone; the fixture's SetUp assigns those afterwards.
void ResetRuntimeState()
{
    MBX_Lifecycle_Reset();
    MBX_Device_Reset();
    MBX_Files_Reset();
    MBX_Text_Reset();
    MBX_Log_Reset();
    MBX_Settings_Reset();
    MBX_Rosd_Stream_Reset();
    MBX_Graphics_Reset();
    MBX_Images_Reset();
    MBX_Canvas_Reset();
    MBX_Compositor_Reset();
    MBX_Bitmap_Reset();
    MBX_Counter_Reset();
    MBX_Wav_Reset();
    MBX_Playback_Reset();
    MBX_Apu_Reset();
    MBX_Adc_Reset();
    MBX_Camera_Reset();
    MBX_Key_Edges_Reset();
    MBX_Sound_Memory_Reset();
}
