/*
 * Audio output unit driver. The unit plays the play buffer's two halves
 * back to back and raises a flag for each half it has played; nothing
 * interrupts us, so the refill runs inside the busy poll on the caller's
 * thread.
 */
#include "Apu.h"
#include "mobex.h"
#include "reset.h"

extern "C" {

sApu *Apu;
pfnFillBuffer FillBuffer;
volatile uint8 Apufg;
volatile uint8 ApuStopIndex;

#if !defined(MBX_TARGET)
void MBX_Apu_Reset(void)
{
    Apu = 0;
    FillBuffer = 0;
    Apufg = 0;
    ApuStopIndex = 0;
}
#endif

/* Output divider NO by the clock word's iOTDV field. */
static const uint8 Apu_Output_Divider[4] = {1, 2, 2, 4};

#define APU_MAX_DIVIDER   (APU_DIVIDER_MASK + 1) /* the 10-bit field holds divider - 1 */

/* Kept out of line so the driver's routine is found by name. */
__attribute__((noinline)) static sApu *Get_Apu_Device(void)
{
    return (sApu *)MBX_Mmio_Word(MBX_APU_BASE);
}

static uint32 Apu_Source_Clock(uint32 config)
{
    if (config & APU_SOURCE_192MHZ) {
        return APU_FIXED_SOURCE;
    }
    uint32 fbdv = APU_CLOCK_FBDV(config);
    uint32 otdv = APU_CLOCK_OTDV(config);
    uint32 indv = APU_CLOCK_INDV(config);
    return (27000000u * fbdv + 54000000u) / ((indv + 2) * Apu_Output_Divider[otdv]);
}

/* Dividing by 256 first gives the same truncated quotient without the
 * product overflowing. A rate of 0 or one slower than the field can divide
 * down to runs at the slowest clock; one faster than the source allows runs
 * at the fastest. */
static uint32 Apu_Divider(uint32 source, uint32 sr)
{
    if (sr == 0) {
        return APU_MAX_DIVIDER;
    }
    uint32 divider = (source / APU_CLOCKS_PER_SAMPLE) / sr;
    if (divider == 0) {
        return 1;
    }
    return divider > APU_MAX_DIVIDER ? APU_MAX_DIVIDER : divider;
}

void Apu_Open(uint32 sr, uint16_t chn)
{
    Apu = Get_Apu_Device();
    uint32 divider = Apu_Divider(Apu_Source_Clock(*MBX_Mmio_Word(MBX_CLOCK_CONFIG)), sr);
    volatile uint32_t *clock_div = MBX_Mmio_Word(MBX_APU_CLOCK_DIV);
    *clock_div = (*clock_div & ~APU_DIVIDER_MASK) | (divider - 1);

    Apu->APUCON = APUCON_RESET;
    Apu->PARCON |= PARCON_OPEN;
    Apu->APUCON = 0;
    *MBX_Mmio_Word(MBX_APU_ENABLE_A) |= APU_ENABLE_BIT;
    *MBX_Mmio_Word(MBX_APU_ENABLE_B) |= APU_ENABLE_BIT;
    if (chn == 1) {
        Apu->PARCON |= PARCON_MONO;
    } else {
        Apu->PARCON &= ~PARCON_MONO;
    }
    Apu->APUINT = APUINT_OPEN;
    Apu_SetVolume(APU_MAX_VOLUME);
}

void Apu_Close(void)
{
    Apu = Get_Apu_Device();
}

void Apu_Start(void)
{
    Apu = Get_Apu_Device();
    Apu->APUCON = APUCON_RUN;
    Apufg = 0;
}

void Apu_Stop(void)
{
    Apu = Get_Apu_Device();
    Apu_SetVolume(0);
    Apu->APUCON = 0;
    Apufg = 1;
}

void Apu_SetVolume(uint8 v)
{
    Apu = Get_Apu_Device();
    if (v > APU_MAX_VOLUME) {
        v = APU_MAX_VOLUME;
    }
    Apu->VOLCON = (uint32)v * 256 + v;
}

/* A half that has been played is handed to the fetch routine again: it
 * refills it while more data follows, and fills it with silence once the
 * last data is queued in the other half. The unit stops after the half that
 * holds the last data. */
static void Apu_Half_Played(uint8 index)
{
    const uint32 played = APUINT_HALF0 << index; /* APUINT_HALF0, APUINT_HALF1 */
    if (Apu->APUINT & played) {
        if (ApuStopIndex == index + 1) {
            Apu_Stop();
        } else if (FillBuffer) {
            FillBuffer(index);
        }
        Apu->APUINT = Apu->APUINT & ~played;
    }
}

bool Apu_Is_Busy(void)
{
    Apu = Get_Apu_Device();
    Apu_Half_Played(0);
    Apu_Half_Played(1);
    if (Apufg) {
        Apu_SetVolume(0);
        *MBX_Mmio_Word(MBX_POWER_CONTROL) |= APU_POWER_DOWN;
        Apu->APUCON &= ~APUCON_RUN;
        Apu->APUCON |= APUCON_RESET;
        *MBX_Mmio_Word(MBX_APU_ENABLE_B) &= ~APU_ENABLE_BIT;
    }
    return (Apu->APUCON & APUCON_RUN) != 0;
}

void Apu_Register_Fetch_Data(pfnFillBuffer Addr)
{
    Apu = Get_Apu_Device();
    FillBuffer = Addr;
}

void Apu_Set_Buffer(uint32 BufferAddr)
{
    Apu = Get_Apu_Device();
    Apu->RAMBSAD = BufferAddr;
}

/* The halves lie back to back: the second ends after the first's end as it
 * stands now. */
void Apu_Set_Buffer_Size(uint8 Index, uint16_t size)
{
    Apu = Get_Apu_Device();
    if (Index == 0) {
        Apu->THAD1 = Apu->RAMBSAD + size;
    } else {
        Apu->THAD2 = Apu->THAD1 + size;
    }
}

} // extern "C"
