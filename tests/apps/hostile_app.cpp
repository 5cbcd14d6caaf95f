// A hostile test application: each attack tries to hang the simulator,
// exhaust the host or slip past a check. The tests set Hostile_Select (and
// Hostile_Count where an attack repeats) before the run.
#include "Internals/layout/audio_unit.h"
#include "Internals/layout/mmio.h"
#include "stdh.h"

extern "C" {

volatile unsigned Hostile_Select = 0;
volatile unsigned Hostile_Count = 1;
volatile unsigned Hostile_Result = 0;
// Not code, though it looks like it; on a page of its own, away from the code.
__attribute__((aligned(4096))) volatile unsigned Hostile_Data[4] = {0xE1A00000, 0xE1A00000, 0xE12FFF1E, 0};

__attribute__((aligned(8))) unsigned char Hostile_Buffer[65536];
unsigned short Hostile_Path[64];

// "A:\h\" followed by the decimal digits of n.
static const unsigned short *numbered_path(unsigned n)
{
    const char *head = "A:\\h\\";
    unsigned i = 0;
    for (; head[i]; i++) Hostile_Path[i] = (unsigned short)head[i];
    char digits[12];
    unsigned k = 0;
    do {
        digits[k++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    while (k) Hostile_Path[i++] = (unsigned short)digits[--k];
    Hostile_Path[i] = 0;
    return Hostile_Path;
}

static void sleep_forever(unsigned, unsigned, unsigned)
{
    ZOPI_Sleep(0xFFFFFFFFu);
}

static void sleep_an_hour(unsigned, unsigned, unsigned)
{
    ZOPI_Sleep(576000); // 6.25 ms units
}

static void spin(unsigned, unsigned, unsigned)
{
    for (;;) Hostile_Result = Hostile_Result + 1;
}

// A trap with a wrong guard word and an argument block pointer into nothing.
__attribute__((naked)) unsigned hostile_unguarded_call(void)
{
    __asm__ volatile("stmfd sp!, {r4, lr}\n"
                     "mov r1, #0x27\n" // ZOPI_IRon
                     "mov r2, #0x10\n"
                     "ldr r3, =0x12345678\n"
                     "svc #0xF0\n"
                     "ldmfd sp!, {r4, pc}\n"
                     ".ltorg\n");
}

static void create_files(void)
{
    ZOPI_FS_Open();
    for (unsigned i = 0; i < Hostile_Count; i++) {
        if (ZOPI_FS_FileCreate(0, numbered_path(i)) == 0) Hostile_Result = Hostile_Result + 1;
    }
}

// Reads a file of the card into the firmware's read-only page.
static void read_into_firmware(void)
{
    static const unsigned short path[] = {'A', ':', '\\', 'r', 0};
    unsigned count = 0;
    ZOPI_FS_Open();
    ZOPI_FS_FileCreate(0, path);
    long handle = ZOPI_FS_FileOpen(path);
    ZOPI_FS_FileWrite(handle, Hostile_Buffer, 16, &count);
    ZOPI_FS_FileSeek(handle, 0);
    ZOPI_FS_FileRead(handle, (void *)0x00100000, 16, &count);
}

// Floods the radio with the largest sends and transfers it takes.
static void flood_radio(void)
{
    ZOPI_OpenRfVideo();
    for (unsigned i = 0; i < Hostile_Count; i++) {
        ZOPI_SendRfVideo(Hostile_Buffer, sizeof Hostile_Buffer);
        ZOPI_TransFile(Hostile_Buffer, sizeof Hostile_Buffer);
    }
}

// Starts the audio unit at its fastest rate (divider 1: 750,000 samples a
// second) over a play buffer of 4 MiB, then sleeps while it plays.
static void flood_audio(void)
{
    volatile sApu *apu = (volatile sApu *)MBX_APU_BASE;
    *(volatile unsigned *)MBX_APU_CLOCK_DIV = 0;
    apu->PARCON = PARCON_MONO;
    apu->VOLCON = APU_MAX_VOLUME;
    apu->RAMBSAD = 0x00300000;
    apu->THAD1 = 0x00500000;
    apu->THAD2 = 0x00700000;
    apu->APUCON = APUCON_RUN;
    ZOPI_Sleep(Hostile_Count);
    apu->APUCON = 0;
}

// Writes far past the end of a file, then fills the card from the start:
// Hostile_Result is the bytes the far write stored, Hostile_Count the chunks
// of 64 KiB tried, Hostile_Written the bytes the card took.
volatile unsigned Hostile_Written = 0;

static void fill_card(void)
{
    static const unsigned short path[] = {'A', ':', '\\', 'b', 'i', 'g', 0};
    unsigned count = 0;
    ZOPI_FS_Open();
    ZOPI_FS_FileCreate(0, path);
    long handle = ZOPI_FS_FileOpen(path);
    ZOPI_FS_FileSeek(handle, 0x7FFFFFFF);
    ZOPI_FS_FileWrite(handle, Hostile_Buffer, 16, &count);
    Hostile_Result = count;
    ZOPI_FS_FileSeek(handle, 0);
    for (unsigned i = 0; i < Hostile_Count; i++) {
        count = 0;
        ZOPI_FS_FileWrite(handle, Hostile_Buffer, sizeof Hostile_Buffer, &count);
        Hostile_Written = Hostile_Written + count;
    }
    ZOPI_FS_FileClose(handle);
}

// Unaligned accesses, each three times: a word read at +1, a word write at
// +6, a halfword read at +3, a doubleword read at +4; then an aligned
// doubleword read, which is fine.
__attribute__((naked, noinline)) void Hostile_Unaligned(void)
{
    __asm__ volatile("ldr r0, =Hostile_Buffer\n"
                     "mov r12, #3\n"
                     "1: ldr r1, [r0, #1]\n"
                     "str r1, [r0, #6]\n"
                     "ldrh r1, [r0, #3]\n"
                     "ldrd r2, r3, [r0, #4]\n"
                     "ldrd r2, r3, [r0, #8]\n"
                     "subs r12, r12, #1\n"
                     "bne 1b\n"
                     "bx lr\n"
                     ".ltorg\n");
}

// Unaligned accesses that only the order of the block's accesses tells
// apart: a skipped conditional load of the same address, the same address
// from two pcs, a multiple load of two unaligned words, a conditional
// store that runs; three loads whose base moved after an aligned load
// through it, after a conditional load that the flags now pass or fail
// (rightly, or not since they changed); and an unaligned doubleword whose
// first word replaces its own base.
__attribute__((naked, noinline)) void Hostile_UnalignedMixed(void)
{
    __asm__ volatile("ldr r0, =Hostile_Buffer\n"
                     "cmp r0, #0\n"
                     "ldreq r1, [r0, #1]\n"
                     "ldr r1, [r0, #1]\n"  // +0x0C
                     "ldrh r2, [r0, #3]\n" // +0x10
                     "ldrh r3, [r0, #3]\n" // +0x14
                     "add r12, r0, #2\n"
                     "ldm r12, {r2, r3}\n" // +0x1C
                     "cmp r0, #0\n"
                     "strne r2, [r0, #9]\n" // +0x24
                     // the flags decide the skipped load
                     "mov r3, r0\n"
                     "ldreq r2, [r0]\n"
                     "ldr r2, [r3, #16]\n"
                     "add r3, r3, #1\n"
                     "ldr r2, [r3, #16]\n" // +0x38
                     // a load that ran, failed by the flags now
                     "mov r3, r0\n"
                     "ldrne r2, [r0]\n"
                     "cmp r0, r0\n"
                     "ldr r2, [r3, #24]\n"
                     "add r3, r3, #1\n"
                     "ldr r2, [r3, #24]\n" // +0x50
                     // a load that was skipped, passed by the flags now
                     "mov r3, r0\n"
                     "ldr r2, [r3, #32]\n"
                     "add r3, r3, #1\n"
                     "cmp r0, #0\n"
                     "ldreq r2, [r0]\n"
                     "cmp r0, r0\n"
                     "ldr r2, [r3, #32]\n" // +0x6C
                     "mov r12, #0\n"
                     "ldrd r0, r1, [r0, #2]\n" // +0x74
                     "bx lr\n"
                     ".ltorg\n");
}

// One trap as a stub raises it, with r0-r3 as given (function number in r1,
// argument block in r2, guard word in r3): the trap-boundary fuzzer calls these.
__attribute__((naked, noinline)) unsigned Hostile_Trap_F0(unsigned, unsigned, unsigned, unsigned)
{
    __asm__ volatile("svc #0xF0\n"
                     "bx lr\n");
}

__attribute__((naked, noinline)) unsigned Hostile_Trap_F1(unsigned, unsigned, unsigned, unsigned)
{
    __asm__ volatile("svc #0xF1\n"
                     "bx lr\n");
}

void Start(void)
{
}

bool Run(void)
{
    switch (Hostile_Select) {
    case 1: ZOPI_AttachVideoProc(sleep_forever); ZOPI_Sleep(160); break;
    case 2: ZOPI_AttachVideoProc(sleep_an_hour); ZOPI_Sleep(160); break;
    case 3: ZOPI_Sleep(0xFFFFFFFFu); break;
    case 4: ZOPI_AttachVideoProc(spin); ZOPI_Sleep(160); break;
    case 5: create_files(); break;
    case 6: Hostile_Result = hostile_unguarded_call(); break;
    case 7: ZOPI_AttachVideoProc((ZOPI_V3F)(void *)Hostile_Data); ZOPI_Sleep(160); break;
    case 8: ZOPI_Sleep(160); break; // sleeps a second under a shorter budget
    case 9: read_into_firmware(); break;
    case 10: ((void (*)(void))0x00100004)(); break;
    case 11: flood_radio(); break;
    case 12: flood_audio(); break;
    case 13: fill_card(); break;
    case 14: Hostile_Unaligned(); break;
    case 15: Hostile_Result = Hostile_Trap_F0(0, 0x27, (unsigned)Hostile_Data, 0); break; // kept for the fuzzer
    case 16: Hostile_Result = Hostile_Trap_F1(0, 0, (unsigned)Hostile_Data, 0); break;
    case 17: Hostile_UnalignedMixed(); break; // kept for the alignment check's test
    }
    return false;
}

void End(void)
{
}

} // extern "C"
