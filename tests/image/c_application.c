/* An application written in C: the one header must serve it as well. */
#include "stdh.h"

void Start(void)
{
    Color white = {255, 255, 255, 0};
    OpenGraphics();
    SetTextColor(white);
    MBX_Osd_Set_Text_Color(&white);
}

bool Run(void)
{
    return GetRemoteKeyStatus(0x100) ? false : true;
}

void End(void)
{
    CloseGraphics();
}
