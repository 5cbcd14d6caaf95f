// Helpers for the simulator's device tests, called by name: raw accesses to
// memory-mapped words and a counted busy loop. Run itself ends at once.
#include "stdh.h"

extern "C" {

volatile unsigned Devices_Keep;

__attribute__((noinline)) unsigned Mmio_Read(unsigned address)
{
    return *(volatile unsigned *)address;
}

__attribute__((noinline)) void Mmio_Write(unsigned address, unsigned value)
{
    *(volatile unsigned *)address = value;
}

__attribute__((noinline)) void Mmio_Write8(unsigned address, unsigned value)
{
    *(volatile unsigned char *)address = (unsigned char)value;
}

__attribute__((noinline)) unsigned Busy(unsigned n)
{
    unsigned x = 0;
    for (unsigned i = 0; i < n; i++) {
        x += i;
        __asm__ volatile("" : "+r"(x));
    }
    return x;
}

void Start(void)
{
    Devices_Keep = (unsigned)Mmio_Read + (unsigned)Mmio_Write + (unsigned)Mmio_Write8 + (unsigned)Busy;
}

bool Run(void)
{
    return false;
}

void End(void)
{
}

} // extern "C"
