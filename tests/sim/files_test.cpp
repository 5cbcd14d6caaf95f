// The file API of the real image, end to end against a temporary card
// folder, in both layers: the calls run by symbol, the paths and buffers in
// guest RAM, the firmware's file services in the simulator.
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

struct Layer {
    const char *fs_open, *create, *open, *close, *seek, *read, *write, *flush, *remove;
};

const Layer kApplication = {"OpenFileSystem", "CreateFile", "OpenFile", "CloseFile", "SeekFile",
                            "ReadFile", "WriteFile", "FlushFile", "DeleteFile"};
const Layer kRuntime = {"MBX_FileSystem_Open", "MBX_File_Create", "MBX_File_Open", "MBX_File_Close", "MBX_FS_FileSeek",
                        "MBX_File_Read", "MBX_File_Write", "MBX_File_Flush", "MBX_File_Delete"};

constexpr uint32_t kScratch = 0x00600000; // free RAM above the image
constexpr uint32_t kPath = kScratch, kData = kScratch + 0x400, kCount = kScratch + 0x800, kBack = kScratch + 0xC00;

struct FilesTest : ::testing::TestWithParam<const Layer *> {
    TempDir card;
    std::unique_ptr<Sim> sim = simtest::make_sim("appimage", card.path);

    int32_t call(const char *name, std::vector<uint32_t> args)
    {
        CallResult r = sim->call(name, args);
        EXPECT_TRUE(r.returned()) << name << ": " << r.message;
        return int32_t(r.r0);
    }
    uint32_t path(const std::string &p)
    {
        sim->memory().write(kPath, p.c_str(), p.size() + 1);
        return kPath;
    }
    uint32_t count() { return sim->memory().read32(kCount); }
    std::string back(uint32_t n)
    {
        std::string s(n, '\0');
        sim->memory().read(kBack, s.data(), n);
        return s;
    }
};

TEST_P(FilesTest, CreateWriteSeekReadDelete)
{
    const Layer &L = *GetParam();
    const bool app = &L == &kApplication;
    int32_t fs = call(L.fs_open, {});
    if (app) {
        EXPECT_EQ(fs, 0); // the runtime layer drops the result
    }

    int32_t h = call(L.create, {path("A:\\Test\\Data.bin")});
    ASSERT_GE(h, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(card / "Test" / "Data.bin"));
    sim->memory().write(kData, "0123456789", 10);
    EXPECT_EQ(call(L.write, {uint32_t(h), kData, 10, kCount}), 0);
    EXPECT_EQ(count(), 10u);
    EXPECT_EQ(call(L.flush, {uint32_t(h)}), 0);
    EXPECT_EQ(simtest::read_file(card / "Test" / "Data.bin"), "0123456789"); // on the card after the flush
    EXPECT_EQ(call(L.seek, {uint32_t(h), 4}), 0);
    EXPECT_EQ(call(L.read, {uint32_t(h), kBack, 100, kCount}), 0);
    EXPECT_EQ(count(), 6u);
    EXPECT_EQ(back(6), "456789");
    call(L.close, {uint32_t(h)});

    h = call(L.open, {path("a:\\TEST\\data.BIN")});
    ASSERT_GE(h, 0);
    EXPECT_EQ(call(L.read, {uint32_t(h), kBack, 3, kCount}), 0);
    EXPECT_EQ(back(3), "012");
    call(L.close, {uint32_t(h)});
    EXPECT_EQ(call(L.read, {uint32_t(h), kBack, 3, kCount}), -1); // closed
    EXPECT_EQ(count(), 0u);

    EXPECT_EQ(call(L.remove, {path("A:\\Test\\Data.bin")}), 0);
    EXPECT_FALSE(std::filesystem::exists(card / "Test" / "Data.bin"));
    EXPECT_LT(call(L.open, {path("A:\\Test\\Data.bin")}), 0);

    // A byte 0xE9 is widened to U+00E9 and becomes a UTF-8 name on the host.
    h = call(L.create, {path("A:\\caf\xE9.txt")});
    EXPECT_GE(h, 0);
    call(L.close, {uint32_t(h)});
    EXPECT_TRUE(std::filesystem::exists(card / "caf\xC3\xA9.txt"));
    EXPECT_TRUE(sim->warnings().empty());
}

TEST_P(FilesTest, EscapesThroughTheRuntimeAreRefused)
{
    const Layer &L = *GetParam();
    const char *escapes[] = {"A:\\..\\escape.txt", "C:\\escape.txt", "A:\\Test\\..\\..\\escape.txt", "escape.txt"};
    for (const char *p : escapes) {
        EXPECT_LT(call(L.create, {path(p)}), 0) << p;
        EXPECT_LT(call(L.remove, {path(p)}), 0) << p;
    }
    EXPECT_FALSE(std::filesystem::exists(card.path.parent_path() / "escape.txt"));
    EXPECT_EQ(sim->warnings().size(), 2u * std::size(escapes)); // the create (its open not again), the delete
}

TEST_P(FilesTest, ABadBufferIsAGuestFault)
{
    const Layer &L = *GetParam();
    int32_t h = call(L.create, {path("A:\\x.bin")});
    ASSERT_GE(h, 0);
    CallResult r = sim->call(L.write, {uint32_t(h), 0x00000040, 16, kCount});
    EXPECT_EQ(r.outcome, Outcome::BadPointer);
    EXPECT_NE(r.message.find("ZOPI_FS_FileWrite: the write buffer at 0x00000040 (16 bytes) is not guest RAM"),
              std::string::npos)
        << r.message;
}

INSTANTIATE_TEST_SUITE_P(BothLayers, FilesTest, ::testing::Values(&kApplication, &kRuntime),
                         [](const auto &info) { return info.param == &kApplication ? "Application" : "Runtime"; });

} // namespace
