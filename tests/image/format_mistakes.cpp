// Each line marked "warns" hands a formatting call an argument its format
// does not take; the compiler must say so for every entry point.
#include "stdh.h"

extern "C" void format_mistakes(va_list args)
{
    char buf[16];
    Log("%d", "text");                       // warns
    MBX_Log("%s", 5);                        // warns
    DrawText(0, 0, "%s", 5);                 // warns
    MBX_ROsd_Draw_Text(0, 0, "%c", "text");  // warns
    MBX_Osd_Draw_Text(0, 0, "%x", "text");   // warns
    MBX_Print("%d %d", 1);                   // warns
    kprintf(buf, 0, args);                   // warns
    MBX_Format(buf, sizeof buf, 0, args);    // warns
    Log("%d %s", 1, "right");                // the right types pass
}
