// The robot image's layout, read from the ELF itself: where the firmware
// loads and enters it, and the linker symbols the runtime relies on.
#include <elf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct Image {
    std::vector<unsigned char> bytes;
    const Elf32_Ehdr *eh() const { return reinterpret_cast<const Elf32_Ehdr *>(bytes.data()); }
    const Elf32_Phdr *ph(int i) const
    {
        return reinterpret_cast<const Elf32_Phdr *>(bytes.data() + eh()->e_phoff + i * eh()->e_phentsize);
    }
    const Elf32_Shdr *sh(int i) const
    {
        return reinterpret_cast<const Elf32_Shdr *>(bytes.data() + eh()->e_shoff + i * eh()->e_shentsize);
    }
    std::map<std::string, Elf32_Sym> symbols() const
    {
        std::map<std::string, Elf32_Sym> out;
        for (int i = 0; i < eh()->e_shnum; i++) {
            const Elf32_Shdr *s = sh(i);
            if (s->sh_type != SHT_SYMTAB) continue;
            const char *names = reinterpret_cast<const char *>(bytes.data() + sh(s->sh_link)->sh_offset);
            auto *syms = reinterpret_cast<const Elf32_Sym *>(bytes.data() + s->sh_offset);
            for (size_t k = 0; k < s->sh_size / sizeof(Elf32_Sym); k++) out[names + syms[k].st_name] = syms[k];
        }
        return out;
    }
};

std::vector<unsigned char> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

Image load(const std::string &path = MBX_IMAGE)
{
    return Image{read_file(path)};
}

uint32_t section_size(const Image &img, const std::string &name)
{
    const char *names = reinterpret_cast<const char *>(img.bytes.data() + img.sh(img.eh()->e_shstrndx)->sh_offset);
    for (int i = 0; i < img.eh()->e_shnum; i++) {
        if (names + img.sh(i)->sh_name == name) return img.sh(i)->sh_size;
    }
    return 0;
}

TEST(ImageLayout, ArmExecutableEnteredAtItsFirstByte)
{
    Image img = load();
    ASSERT_GT(img.bytes.size(), sizeof(Elf32_Ehdr)) << "build the arm preset first: " << MBX_IMAGE;
    EXPECT_EQ(img.eh()->e_ident[EI_CLASS], ELFCLASS32);
    EXPECT_EQ(img.eh()->e_ident[EI_DATA], ELFDATA2LSB);
    EXPECT_EQ(img.eh()->e_machine, EM_ARM);
    EXPECT_EQ(img.eh()->e_type, ET_EXEC);
    EXPECT_EQ(img.eh()->e_entry, 0x200000u);
    auto syms = img.symbols();
    EXPECT_EQ(syms.at("_start").st_value, 0x200000u);
}

TEST(ImageLayout, OneLoadableSegmentEndingInTheZeroedArea)
{
    Image img = load();
    ASSERT_GT(img.bytes.size(), sizeof(Elf32_Ehdr));
    int loads = 0;
    const Elf32_Phdr *seg = nullptr;
    for (int i = 0; i < img.eh()->e_phnum; i++) {
        if (img.ph(i)->p_type == PT_LOAD) {
            loads++;
            seg = img.ph(i);
        }
    }
    ASSERT_EQ(loads, 1);
    EXPECT_EQ(seg->p_vaddr, 0x200000u);
    EXPECT_EQ(seg->p_paddr, 0x200000u);
    auto syms = img.symbols();
    uint32_t bss = syms.at("__bss_end__").st_value - syms.at("__bss_start__").st_value;
    EXPECT_EQ(seg->p_memsz - seg->p_filesz, bss);
    EXPECT_EQ(seg->p_vaddr + seg->p_filesz, syms.at("__app_end__").st_value);
    EXPECT_LT(syms.at("__bss_end__").st_value, 0x7FFFFCu);
}

TEST(ImageLayout, LinkerSymbolsAgree)
{
    Image img = load();
    ASSERT_GT(img.bytes.size(), sizeof(Elf32_Ehdr));
    auto syms = img.symbols();
    EXPECT_EQ(syms.at("__data_start").st_value, syms.at("__erom").st_value);
    EXPECT_EQ(syms.at("_edata").st_value, syms.at("__bss_start__").st_value);
    EXPECT_EQ(syms.at("_edata").st_value, syms.at("__app_end__").st_value);
    EXPECT_LE(syms.at("__data_start").st_value, syms.at("_edata").st_value);
    EXPECT_LE(syms.at("__bss_start__").st_value, syms.at("__bss_end__").st_value);
}

TEST(ImageLayout, EveryStubIsInTheImageAndOnlyTwoArePrivate)
{
    Image img = load();
    ASSERT_GT(img.bytes.size(), sizeof(Elf32_Ehdr));
    auto syms = img.symbols();
    int stubs = 0;
#define ZOPI_SERVICE(trap, number, name, result, params, words)                      \
    stubs++;                                                                        \
    ASSERT_TRUE(syms.count(#name)) << #name;                                        \
    EXPECT_EQ(ELF32_ST_BIND(syms.at(#name).st_info), STB_GLOBAL) << #name;
#define ZOPI_PRIVATE_SERVICE(trap, number, name, result, params, words)              \
    stubs++;                                                                        \
    ASSERT_TRUE(syms.count(#name)) << #name;                                        \
    EXPECT_EQ(ELF32_ST_BIND(syms.at(#name).st_info), STB_LOCAL) << #name;
#include "Internals/ZOPI_services.h"
    EXPECT_EQ(stubs, 88);
}

// A debugger or a harness finds every routine and global by its plain name:
// nothing visible outside its object carries a C++-mangled symbol, and the
// runtime's named state and private routines are there under their names.
TEST(ImageLayout, NamesKeepCLinkage)
{
    Image img = load();
    ASSERT_GT(img.bytes.size(), sizeof(Elf32_Ehdr));
    auto syms = img.symbols();
    for (const auto &[name, sym] : syms) {
        if (ELF32_ST_BIND(sym.st_info) != STB_LOCAL) {
            EXPECT_NE(name.rfind("_Z", 0), 0u) << name;
        }
    }
    for (const char *name : {
             "main", "Initialize", "Uninitialize", "MBX_PrepareApp", "MBX_UnprepareApp",
             "Log_Handle", "Osd_Flag", "Wide_Char_Buf", "MBX_Char_To_WChar",
             "stdout", "kprintf", "number", "skip_atoi", "MBX_Print", "Log_Buffer", "MBX_Log_Open",
             "Motor_State", "Linewidth", "tLeftBoundary", "tRightBoundary", "tCharInterval",
             "tLineInterval", "tColor", "MBX_Memory_Set_W", "MBX_Memory_Copy",
             "CMD_Buf", "pCmd", "CMD_Length", "CMD_Index", "DTBuffer", "ROsd_Files", "ROsd_Count",
             "ROsd_Bmp_Buffer", "Start", "Run", "End",
             "Wave", "Wave_Buffer", "WaveHeadBuffer", "pAudio", "pfnSeek", "pfnRead", "pfnWrite",
             "pfnClose", "Audio_Buffer", "Apu", "FillBuffer", "Apufg", "ApuStopIndex", "Get_Apu_Device",
             "uiStartAddress", "Wav_Write_Finish", "Wav_Read_ReadData", "MBX_WAV_Play",
             "Copy_Data_To_Buffer", "Apu_Is_Busy", "Adc_Is_Fill_Data",
         }) {
        EXPECT_TRUE(syms.count(name)) << name;
    }
}

// Bytes of the image at a load address, from the section that holds them;
// empty for an address in the zero-initialised area.
std::vector<unsigned char> bytes_at(const Image &img, uint32_t addr, uint32_t size)
{
    for (int i = 0; i < img.eh()->e_shnum; i++) {
        const Elf32_Shdr *s = img.sh(i);
        if (s->sh_type == SHT_PROGBITS && (s->sh_flags & SHF_ALLOC) && addr >= s->sh_addr &&
            addr + size <= s->sh_addr + s->sh_size) {
            auto *p = img.bytes.data() + s->sh_offset + (addr - s->sh_addr);
            return std::vector<unsigned char>(p, p + size);
        }
    }
    return {};
}

TEST(ImageLayout, DrawingSettingsStartValuesAreInitialisedData)
{
    Image img = load();
    ASSERT_GT(img.bytes.size(), sizeof(Elf32_Ehdr));
    auto syms = img.symbols();
    auto word = [&](const char *name) {
        auto b = bytes_at(img, syms.at(name).st_value, 4);
        EXPECT_EQ(b.size(), 4u) << name << " is not initialised data";
        return b.size() == 4 ? uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24) : 0xFFFFFFFFu;
    };
    EXPECT_EQ(word("tLeftBoundary"), 2u);
    EXPECT_EQ(word("tRightBoundary"), 158u);
    EXPECT_EQ(word("tCharInterval"), 2u);
    EXPECT_EQ(word("tLineInterval"), 2u);
    EXPECT_EQ(word("tColor"), 0x00FFFFFFu); // R, G, B 255, Transparent 0
    uint32_t lw = syms.at("Linewidth").st_value;
    EXPECT_GE(lw, syms.at("__bss_start__").st_value);
    EXPECT_LT(lw, syms.at("__bss_end__").st_value);
    EXPECT_EQ(syms.at("stdout").st_size, 512u);
    EXPECT_EQ(ELF32_ST_BIND(syms.at("stdout").st_info), STB_GLOBAL);
}

// The fill and copy routines are plain loops: no branch leaves them, so the
// compiler has not turned a loop into a call of its own memset or memcpy.
TEST(ImageLayout, MemoryRoutinesCallNothing)
{
    Image img = load();
    ASSERT_GT(img.bytes.size(), sizeof(Elf32_Ehdr));
    auto syms = img.symbols();
    for (const char *name : {"MBX_Memory_Set_W", "MBX_Memory_Set_HW", "MBX_Memory_Set", "MBX_Memory_Copy"}) {
        const Elf32_Sym &sym = syms.at(name);
        ASSERT_GT(sym.st_size, 0u) << name;
        auto code = bytes_at(img, sym.st_value, sym.st_size);
        ASSERT_EQ(code.size(), sym.st_size) << name;
        for (uint32_t off = 0; off + 4 <= code.size(); off += 4) {
            uint32_t insn = code[off] | code[off + 1] << 8 | code[off + 2] << 16 | uint32_t(code[off + 3]) << 24;
            if ((insn & 0xF0000000u) == 0xF0000000u) continue;
            EXPECT_NE(insn & 0x0FFFFFF0u, 0x012FFF30u) << name << ": blx register at +" << off;
            if ((insn & 0x0E000000u) != 0x0A000000u) continue; // b / bl
            int32_t delta = int32_t(insn << 8) >> 6;
            uint32_t target = sym.st_value + off + 8 + uint32_t(delta);
            EXPECT_TRUE(target >= sym.st_value && target < sym.st_value + sym.st_size)
                << name << ": branch out of the routine at +" << off;
        }
    }
}

// The overlay's canvases are read a pair at a time by the compositor: the
// pair lies on a 4-byte boundary, canvas 0 right before canvas 1. Its named
// state and routines are in the image under their own names.
TEST(ImageLayout, OverlayCanvasesAndNames)
{
    Image img = load();
    ASSERT_GT(img.bytes.size(), sizeof(Elf32_Ehdr));
    auto syms = img.symbols();
    ASSERT_TRUE(syms.count("Rgb_Buf"));
    EXPECT_EQ(syms.at("Rgb_Buf").st_size, 76800u);
    EXPECT_EQ(syms.at("Rgb_Buf").st_value % 4, 0u);
    EXPECT_EQ(syms.at("Scroll_Buf").st_size, 320u);
    EXPECT_EQ(syms.at("Osd_Bmp_Buffer").st_size, 49152u);
    EXPECT_EQ(syms.at("Graphics_FrameCount").st_value % 4, 0u);
    for (const char *name : {
             "Osd_Yuv_Mask_Cb", "Osd_Yuv_Mask_Cr", "Osd_Files", "Osd_Count", "Osd_Text_Char_Lib_Addr",
             "Osd_Text_Char_Lib_Len", "MBX_Osd_Open", "MBX_Osd_Show", "MBX_Osd_Draw_Buffer_To_Yuv",
             "MBX_Mask_YUV", "Draw_2_Rgb_Pixel_On_Yuv", "Draw_2_Rgb_Pixel_On_Yuv_0", "Draw_2_Rgb_Pixel_On_Yuv_1",
             "Draw_2_Rgb_Pixel_On_Yuv_2", "MBX_Osd_ScrollRectangle", "MBX_Osd_Draw_Bitmap_To_Buffer",
             "Get_Bmp_Index", "Compare_ID", "MBX_Osd_Draw_Text", "MBX_Osd_Pack_Bmps_Send", "MBX_Osd_Draw_Bitmap",
             "Graphics_Frame", "MBX_Graphics_Open", "MBX_Graphics_GetFrameCount", "MBX_Graphics_Close",
         }) {
        EXPECT_TRUE(syms.count(name)) << name;
    }
}

} // namespace

// The image carries debug information for gdb and robosim's source lines;
// built without it, the bytes the firmware loads are the same.
TEST(ImageLayout, DebugInformationLeavesTheLoadedBytesAlone)
{
    Image with = load(), without = load(MBX_IMAGE_NODEBUG);
    ASSERT_GT(with.bytes.size(), sizeof(Elf32_Ehdr));
    ASSERT_GT(without.bytes.size(), sizeof(Elf32_Ehdr));
    // libgcc brings a little debug information of its own either way.
    EXPECT_GT(section_size(with, ".debug_line"), 10 * section_size(without, ".debug_line"));
    EXPECT_GT(section_size(with, ".debug_info"), 10 * section_size(without, ".debug_info"));
    auto bin = read_file(std::string(MBX_IMAGE) + ".bin"), bin_nodebug = read_file(std::string(MBX_IMAGE_NODEBUG) + ".bin");
    ASSERT_GT(bin.size(), 0u);
    EXPECT_TRUE(bin == bin_nodebug) << bin.size() << " bytes against " << bin_nodebug.size();
}
