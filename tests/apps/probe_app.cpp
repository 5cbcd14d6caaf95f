// The smallest application: writes one file, one pass of Run.
#include "stdh.h"

extern "C" {

void Start(void)
{
    OpenFileSystem();
}

bool Run(void)
{
    char text[] = "probe\r\n";
    uint32 written = 0;
    File f = CreateFile((String) "A:\\probe.txt");
    if (f >= 0) {
        WriteFile(f, text, sizeof text - 1, &written);
        CloseFile(f);
    }
    return false;
}

void End(void)
{
    CloseFileSystem();
}

} // extern "C"
