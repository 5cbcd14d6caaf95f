// A test application with C++ globals that have constructors: each marks
// its run with ZOPI_SetRCIcon (0x11, 0x12, 0x13 in the order they must run),
// and Start reports what a constructor read from the battery.
#include "stdh.h"

namespace {

struct Marker {
    int mark;
    explicit Marker(int m) : mark(m) { ZOPI_SetRCIcon(m); }
};

struct Battery {
    int reading;
    Battery() : reading(GetBatteryVoltage()) {}
};

// Constructed first despite its place in the file: a lower priority runs earlier.
Marker early __attribute__((init_priority(101)))(0x11);
Marker second(0x12);
Battery battery;
Marker third(0x13);

} // namespace

extern "C" {

void Start(void)
{
    ZOPI_SetRCIcon(battery.reading == GetBatteryVoltage() ? 0x51 : 0x50);
}

bool Run(void)
{
    return false;
}

void End(void)
{
}

} // extern "C"
