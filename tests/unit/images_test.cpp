// Registering images and the packed-bitmap file the remote receives.
#include "runtime_fixture.h"

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class Images : public RuntimeTest {
protected:
    std::vector<Bytes> transferred; // each file handed to ZOPI_TransFile
    std::vector<int> results;       // what the transfers answer, in turn; then 1

    void SetUp() override
    {
        RuntimeTest::SetUp();
        transferred.clear();
        results.clear();
        fw().on("ZOPI_TransFile", [this](const fake::Call &c) {
            auto *p = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(c.w[0]));
            EXPECT_EQ(p, reinterpret_cast<const volatile uint8_t *>(ROsd_Bmp_Buffer));
            transferred.emplace_back(p, p + static_cast<uint32_t>(c.w[1]));
            size_t i = transferred.size() - 1;
            return static_cast<int64_t>(i < results.size() ? results[i] : 1);
        });
    }
};

Bytes image(size_t size, uint8_t seed)
{
    Bytes b(size);
    std::iota(b.begin(), b.end(), seed);
    return b;
}

void put_word(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The layout written out independently: tag, count, table, files, trailer.
Bytes packed(const std::vector<Bytes> &files)
{
    Bytes out = {'B', 'M', 'P', 'S'};
    put_word(out, static_cast<uint32_t>(files.size()));
    uint32_t p = 12 + 4 * static_cast<uint32_t>(files.size());
    put_word(out, p);
    for (const Bytes &f : files) put_word(out, p += static_cast<uint32_t>(f.size()));
    for (const Bytes &f : files) out.insert(out.end(), f.begin(), f.end());
    out.insert(out.end(), {'E', 'N', 'D', 'S'});
    return out;
}

TEST_F(Images, PackedFileLayouts)
{
    const Bytes a = image(10, 1), b = image(20, 100), one = image(100, 7);
    EXPECT_EQ(packed({a, b}).size(), 54u);
    EXPECT_EQ(packed({one}).size(), 120u);
    for (const std::vector<Bytes> &set : {std::vector<Bytes>{a, b}, std::vector<Bytes>{one}}) {
        SetUp();
        OpenImageRegister();
        for (size_t i = 0; i < set.size(); i++) EXPECT_EQ(RegisterImage(set[i].data(), static_cast<int>(set[i].size())), static_cast<int>(i + 1));
        CloseImageRegister();
        ASSERT_EQ(transferred.size(), 1u);
        EXPECT_EQ(transferred[0], packed(set));
        EXPECT_EQ(ROsd_Count, 0u);
        EXPECT_EQ(RegisterImage(a.data(), 10), 1) << "a closed registry starts again at 1";
    }
    // The worked table: 20, 30, 50 for 10 and 20 bytes; 16, 116 for 100.
    const Bytes two = packed({a, b});
    EXPECT_EQ(Bytes(two.begin() + 8, two.begin() + 20), (Bytes{20, 0, 0, 0, 30, 0, 0, 0, 50, 0, 0, 0}));
}

// The file may fill the buffer exactly; one byte more is refused before any
// transfer, and so is a size that would wrap a naive sum.
TEST_F(Images, SizeLimits)
{
    static Bytes big(49152);
    struct Case {
        const char *name;
        std::vector<uint32_t> sizes;
        unsigned result;
    };
    const Case cases[] = {
        {"exact fit", {49152 - 20}, PACK_BMPS_OK},
        {"one byte over", {49152 - 19}, PACK_BMPS_FULL},
        {"negative size, as unsigned", {static_cast<uint32_t>(-1)}, PACK_BMPS_FULL},
        {"a size that wraps p + s", {100, 0xFFFFFFF0u}, PACK_BMPS_FULL},
        {"two that fill it", {20000, 49152 - 24 - 20000}, PACK_BMPS_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (uint32_t s : c.sizes) MBX_ROsd_Pack_Bmps(reinterpret_cast<char *>(big.data()), s);
        EXPECT_EQ(static_cast<unsigned>(MBX_ROsd_Pack_Bmps_Send()), c.result);
        if (c.result == PACK_BMPS_OK) {
            ASSERT_EQ(transferred.size(), 1u);
            EXPECT_EQ(transferred[0].size(), 49152u);
            EXPECT_EQ(std::string(transferred[0].end() - 4, transferred[0].end()), "ENDS");
        } else {
            EXPECT_TRUE(transferred.empty());
        }
    }
}

TEST_F(Images, The257thRegistrationIsRefused)
{
    Bytes a = image(1, 0);
    for (int i = 1; i <= 256; i++) ASSERT_EQ(RegisterImage(a.data(), 1), i);
    EXPECT_EQ(static_cast<unsigned>(RegisterImage(a.data(), 1)), PACK_BMPS_FULL);
    EXPECT_LT(RegisterImage(a.data(), 1), 0);
    EXPECT_EQ(ROsd_Count, 256u);
    EXPECT_EQ(static_cast<unsigned>(MBX_ROsd_Pack_Bmps_Send()), PACK_BMPS_OK);
    EXPECT_EQ(transferred.at(0).size(), 12u + 4 * 256 + 256 + 4);
}

TEST_F(Images, TransfersRetryUpToFourTimes)
{
    Bytes a = image(3, 0);
    struct Case {
        std::vector<int> answers;
        size_t calls;
        unsigned result;
    };
    for (const Case &c : {Case{{1}, 1, PACK_BMPS_OK}, Case{{0, 5}, 2, PACK_BMPS_OK},
                          Case{{0, 0, 0, 0, 1}, 4, PACK_BMPS_SEND_FAILED}}) {
        SetUp();
        results = c.answers;
        MBX_ROsd_Pack_Bmps(reinterpret_cast<char *>(a.data()), 3);
        EXPECT_EQ(static_cast<unsigned>(MBX_ROsd_Pack_Bmps_Send()), c.result);
        EXPECT_EQ(fw().count("ZOPI_TransFile"), c.calls);
        EXPECT_EQ(ROsd_Count, 1u) << "packing leaves the registry as it is";
    }
}

TEST_F(Images, NothingRegisteredCallsNoService)
{
    EXPECT_EQ(static_cast<unsigned>(MBX_ROsd_Pack_Bmps_Send()), PACK_BMPS_EMPTY);
    CloseImageRegister();
    EXPECT_TRUE(fw().calls.empty());
}

} // namespace
