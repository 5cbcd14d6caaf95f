/*
 * Capture ring reader. The firmware records the microphone into an 8192-byte
 * ring of eight 1024-byte blocks and publishes the address it writes next;
 * the recording takes the blocks in ring order once each is complete. The
 * ring is only ever read here.
 */
#include "Audio.h"
#include "ZOPI.h"
#include "mobex.h"
#include "reset.h"

extern "C" {

volatile uint32 uiStartAddress;

#if !defined(MBX_TARGET)
void MBX_Adc_Reset(void)
{
    uiStartAddress = 0;
}
#endif

/* Asked afresh each time: the firmware owns the word. */
static uint32 Adc_Write_Offset(void)
{
    return *ZOPI_GetAdcPosAddr() - MBX_CAPTURE_RING;
}

void Adc_Start(void)
{
    uiStartAddress = 0;
}

void Adc_Stop(void)
{
}

/* The last block is complete once the firmware has wrapped into block 0;
 * any other once the firmware has gone past its end. */
uint32 Adc_Is_Fill_Data(void)
{
    uint32 offset = Adc_Write_Offset();
    if (uiStartAddress > ADC_LAST_BLOCK - 1) {
        return offset <= ADC_BLOCK_SIZE - 1 ? 1 : 0;
    }
    return offset > uiStartAddress + ADC_BLOCK_SIZE ? 1 : 0;
}

uint8 *Adc_Get_Recorded_Data_Address(void)
{
    uint32 start = uiStartAddress;
    uiStartAddress = start <= ADC_LAST_BLOCK - 1 ? start + ADC_BLOCK_SIZE : 0;
    return (uint8 *)MBX_Mmio_Bytes(MBX_CAPTURE_RING + start);
}

uint16 Adc_Get_Recorded_Data_Length(void)
{
    uint32 offset = Adc_Write_Offset();
    if (offset < uiStartAddress) {
        return ADC_BLOCK_SIZE;
    }
    return (offset - uiStartAddress) & 0xFFFFu;
}

} // extern "C"
