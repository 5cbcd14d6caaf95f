// The shared drawing settings and the memory fill and copy routines.
#include "runtime_fixture.h"

#include <cstring>
#include <vector>

namespace {

using Settings = RuntimeTest;
using Memory = RuntimeTest;

TEST_F(Settings, LinewidthIsKeptBetweenOneAndTen)
{
    // The limits are applied when the width is stored, and the comparison is unsigned: -3 arrives
    // as 4294967293 and becomes 10, not 1. The 0 read before any setter call is outside the range
    // the setter can store.
    const struct {
        unsigned int w;
        uint32 stored;
    } cases[] = {{0, 1}, {1, 1}, {9, 9}, {10, 10}, {25, 10}, {static_cast<unsigned int>(-3), 10}};
    EXPECT_EQ(MBX_Osd_Get_Linewidth(), 0); // until set
    for (auto &c : cases) {
        MBX_Osd_Set_Linewidth(c.w);
        EXPECT_EQ(Linewidth, c.stored) << c.w;
        EXPECT_EQ(MBX_Osd_Get_Linewidth(), c.stored);
    }
}

TEST_F(Settings, GetLinewidthReturnsTheLowByte)
{
    // Assigned directly, because the setter would cut the value to 10 and hide the narrowing.
    Linewidth = 0x1234;
    EXPECT_EQ(MBX_Osd_Get_Linewidth(), 0x34);
}

TEST_F(Settings, RightBoundaryIsAMarginFromTheCanvasEdge)
{
    // The right boundary is stored as 160 minus the margin, so 10 gives 150 and 2 gives 158. The
    // left boundary and both intervals are stored as given.
    MBX_Osd_Set_Text_Boundary(4, 10);
    EXPECT_EQ(tLeftBoundary, 4u);
    EXPECT_EQ(tRightBoundary, 150u);
    MBX_Osd_Set_Text_Boundary(2, 2);
    EXPECT_EQ(tLeftBoundary, 2u);
    EXPECT_EQ(tRightBoundary, 158u);
    MBX_Osd_Set_Text_Interval(3, 5);
    EXPECT_EQ(tCharInterval, 3u);
    EXPECT_EQ(tLineInterval, 5u);
}

TEST_F(Settings, TextColourIsAlwaysOpaque)
{
    // The 1 passed for Transparent is dropped and 0 is stored.
    Color c = {10, 20, 30, 1};
    MBX_Osd_Set_Text_Color(&c);
    c.R = 99; // read during the call only
    EXPECT_EQ(tColor.R, 10);
    EXPECT_EQ(tColor.G, 20);
    EXPECT_EQ(tColor.B, 30);
    EXPECT_EQ(tColor.Transparent, 0);
}

// ---- Memory routines ----------------------------------------------------------

constexpr unsigned char kFill = 0xEE;

TEST_F(Memory, CountZeroTouchesNothing)
{
    alignas(4) unsigned char buf[16];
    unsigned char src[16] = {1, 2, 3};
    std::memset(buf, kFill, sizeof buf);
    MBX_Memory_Set_W(buf, 0x12345678, 0);
    MBX_Memory_Set_HW(buf, 0x1234, 0);
    MBX_Memory_Set(buf, 0x12, 0);
    MBX_Memory_Copy(buf, src, 0);
    for (unsigned char b : buf) EXPECT_EQ(b, kFill);
}

TEST_F(Memory, FillsWriteTheirWidthCountTimesAndNoMore)
{
    alignas(4) unsigned char buf[16];
    std::memset(buf, kFill, sizeof buf);
    // The count is in units, not bytes: two words fill bytes 4 to 11, low byte first. Bytes 3 and
    // 12 show an overrun on either side.
    MBX_Memory_Set_W(buf + 4, 0x12345678, 2);
    const unsigned char words[] = {0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(buf + 4, words, 8), 0);
    EXPECT_EQ(buf[3], kFill);
    EXPECT_EQ(buf[12], kFill);

    std::memset(buf, kFill, sizeof buf);
    MBX_Memory_Set_HW(buf + 2, 0xABCD1234u, 3); // the upper half is dropped
    const unsigned char halves[] = {0x34, 0x12, 0x34, 0x12, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(buf + 2, halves, 6), 0);
    EXPECT_EQ(buf[1], kFill);
    EXPECT_EQ(buf[8], kFill);

    std::memset(buf, kFill, sizeof buf);
    // Only the low byte of 0x1FF is used, and the odd start is allowed for byte fills.
    MBX_Memory_Set(buf + 3, 0x1FF, 5);
    for (int i = 0; i < 16; i++) EXPECT_EQ(buf[i], (i >= 3 && i < 8) ? 0xFF : kFill) << i;
}

TEST_F(Memory, CopyBetweenOddAddressesCopiesExactlyTheBytes)
{
    alignas(4) unsigned char src[16];
    alignas(4) unsigned char dst[16];
    for (int i = 0; i < 16; i++) src[i] = static_cast<unsigned char>(0x10 + i);
    // Four offsets on each side cover the 16 pairings of source and destination alignment within a
    // word.
    for (int s = 0; s < 4; s++) {
        for (int d = 0; d < 4; d++) {
            std::memset(dst, kFill, sizeof dst);
            MBX_Memory_Copy(dst + 1 + d, src + 1 + s, 5);
            for (int i = 0; i < 16; i++) {
                bool inside = i >= 1 + d && i < 6 + d;
                // Byte 1 + d of dst comes from byte 1 + s of src. With s = 2 and d = 1, dst[2]
                // must equal src[3], and i - d + s = 2 - 1 + 2 = 3.
                EXPECT_EQ(dst[i], inside ? src[i - d + s] : kFill) << "src+" << 1 + s << " dst+" << 1 + d << " byte " << i;
            }
        }
    }
}

} // namespace
