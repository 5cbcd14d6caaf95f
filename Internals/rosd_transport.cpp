/*
 * Remote display transport: sends the sealed frame over the radio video
 * channel and counts it delivered only when the remote's acknowledged index
 * equals the frame's. The firmware's send result is never read; a lost frame
 * shows only as an acknowledgement that does not come.
 */
#include "ZOPI.h"
#include "mobex.h"

extern "C" {

enum : uint32 {
    ROSD_POLLS_PER_ATTEMPT = 100,
    ROSD_POLL_WAIT = 10, /* MBX_Sleep(10): one firmware sleep unit */
};

static unsigned int Read_Ack_Index(void)
{
    return ZOPI_GetCmdAck() & 0xFFu;
}

bool MBX_ROsd_Is_Cmd_Sent(void)
{
    return (Osd_Flag & OSD_FLAG_CMD_PENDING) == 0;
}

/* The logged procedure that Show uses: up to time sends, each followed by up
 * to 100 acknowledgement polls with a short wait after every poll. */
bool MBX_ROsd_Send_Cmd_Times(unsigned int time)
{
    bool ret = false;
    const unsigned int timeRequest = time;
    ZOPI_OpenRfVideo();
    while (time != 0) {
        unsigned int test = 0;
        unsigned int index = 0;
        MBX_Log("    Write Attempt %d", timeRequest - time);
        ZOPI_SendRfVideo(CMD_Buf, CMD_Length);
        MBX_Log("      Waiting for Index %d", CMD_Index);
        do {
            index = Read_Ack_Index();
            if (index != CMD_Index) {
                MBX_Log("      Call %d: Wrong Index %d", test + 1, index);
            }
            MBX_Sleep(ROSD_POLL_WAIT);
            test++;
        } while (test < ROSD_POLLS_PER_ATTEMPT && index != CMD_Index);
        if (index == CMD_Index) {
            MBX_Log("      Call %d: Right Index %d", test, index);
            MBX_ROsd_Restart();
            ret = true;
            break;
        }
        time--;
    }
    if (time != 0) {
        MBX_Log("    Send took %d ", timeRequest - time + 1);
    }
    ZOPI_CloseRfVideo();
    return ret;
}

/* One poll per attempt, no wait, no log. */
bool MBX_ROsd_Send_Cmd_Times_Wait(unsigned int time)
{
    bool ret = false;
    ZOPI_OpenRfVideo();
    while (time != 0) {
        ZOPI_SendRfVideo(CMD_Buf, CMD_Length);
        if (Read_Ack_Index() == CMD_Index) {
            MBX_ROsd_Restart();
            ret = true;
            break;
        }
        time--;
    }
    ZOPI_CloseRfVideo();
    return ret;
}

void Debug_TransCmd(void)
{
    ZOPI_OpenRfVideo();
    ZOPI_SendRfVideo(CMD_Buf, CMD_Length);
    ZOPI_CloseRfVideo();
}

/* One send of a waiting frame, one poll after the channel is closed. */
void MBX_ROsd_Send_Cmd(void)
{
    if (MBX_ROsd_Is_Cmd_Sent()) {
        return;
    }
    Debug_TransCmd();
    if (Read_Ack_Index() == CMD_Index) {
        MBX_ROsd_Restart();
    }
}

} // extern "C"
