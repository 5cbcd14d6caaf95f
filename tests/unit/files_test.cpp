// File access: path widening and the pass-through of every operation.
#include "runtime_fixture.h"

#include <cstring>
#include <string>

namespace {

using Files = RuntimeTest;

TEST_F(Files, WideningZeroExtendsIntoTheOneBuffer)
{
    unsigned short *a = MBX_Char_To_WChar("A:\\Test\\Mobex.log");
    const char *text = "A:\\Test\\Mobex.log";
    for (size_t i = 0; i < 17; i++) EXPECT_EQ(a[i], static_cast<unsigned char>(text[i]));
    EXPECT_EQ(a[17], 0);

    unsigned short *b = MBX_Char_To_WChar("\xE9\xFF");
    EXPECT_EQ(a, b);
    EXPECT_EQ(b[0], 0x00E9);
    EXPECT_EQ(b[1], 0x00FF);
    EXPECT_EQ(b[2], 0);

    EXPECT_EQ(MBX_Char_To_WChar("")[0], 0);
}

TEST_F(Files, LongestNameFillsTheBufferWithItsZeroLast)
{
    std::string name(MBX_WIDE_PATH_LENGTH - 1, 'x');
    unsigned short *w = MBX_Char_To_WChar(name.c_str());
    EXPECT_EQ(w[MBX_WIDE_PATH_LENGTH - 2], 'x');
    EXPECT_EQ(w[MBX_WIDE_PATH_LENGTH - 1], 0);
}

// A path that does not fit is never written past the buffer, and never cut
// into the name of another file: every call refuses it without the firmware.
TEST_F(Files, PathTooLongForTheBufferIsRefused)
{
    const std::string path = "A:\\" + std::string(MBX_WIDE_PATH_LENGTH, 'x');
    EXPECT_EQ(MBX_Char_To_WChar(path.c_str())[0], 0);
    EXPECT_EQ(CreateFile(path.c_str()), -1);
    EXPECT_EQ(DeleteFile(path.c_str()), -1);
    EXPECT_EQ(OpenFile(path.c_str()), -1);
    EXPECT_EQ(MBX_File_Open(path.c_str()), -1);
    EXPECT_FALSE(StartAudioPlayback(path.c_str()));
    EXPECT_FALSE(StartAudioRecording(path.c_str()));
    // The only files touched are the log's (the audio calls write a line).
    for (const fake::Call &c : fw().calls) {
        if (!c.path.empty()) {
            EXPECT_EQ(c.path, "A:\\Test\\Mobex.log") << c.name;
        }
    }
    // One character fewer than the buffer fits.
    const std::string fits = path.substr(0, MBX_WIDE_PATH_LENGTH - 1);
    OpenFile(fits.c_str());
    EXPECT_EQ(fw().calls.back().name, "ZOPI_FS_FileOpen");
    EXPECT_EQ(fw().calls.back().path, fits);
}

TEST_F(Files, CreateIsCreateThenOpenOnOneBufferAndReturnsTheOpen)
{
    for (auto create : {&CreateFile, reinterpret_cast<long int (*)(String)>(&MBX_File_Create)}) {
        fake::reset();
        fw().on("ZOPI_FS_FileCreate", [](const fake::Call &) { return -5; });
        fw().on("ZOPI_FS_FileOpen", [](const fake::Call &) { return 4; });
        EXPECT_EQ(create((String) "A:\\new.txt"), 4);
        ASSERT_EQ(fw().names(), (std::vector<std::string>{"ZOPI_FS_FileCreate", "ZOPI_FS_FileOpen"}));
        EXPECT_EQ(fw().calls[0].w[0], 0u);
        EXPECT_EQ(fw().calls[0].w[1], fw().calls[1].w[0]);
        EXPECT_EQ(fake::narrow(reinterpret_cast<unsigned short *>(fw().calls[1].w[0])), "A:\\new.txt");
    }
}

TEST_F(Files, FileSystemOpenResultReachesOnlyTheApplication)
{
    fw().on("ZOPI_FS_Open", [](const fake::Call &) { return -3; });
    EXPECT_EQ(OpenFileSystem(), -3);
    MBX_FileSystem_Open(); // returns nothing: the -3 is dropped
    EXPECT_EQ(fw().count("ZOPI_FS_Open"), 2u);
}

// Each operation is one service call with its arguments and result passed on.
TEST_F(Files, OperationsPassThroughUnchanged)
{
    fw().on("ZOPI_FS_FileSeek", [](const fake::Call &c) { return static_cast<int64_t>(c.w[1]) + 1; });
    fw().on("ZOPI_FS_FileRead", [](const fake::Call &) { return 11; });
    fw().on("ZOPI_FS_FileWrite", [](const fake::Call &) { return 12; });
    fw().on("ZOPI_FS_FileFlush", [](const fake::Call &) { return 13; });
    fw().on("ZOPI_FS_FileDelete", [](const fake::Call &) { return -14; });
    char buf[8];
    uint32 count = 0;
    EXPECT_EQ(SeekFile(7, 100), 101);
    EXPECT_EQ(MBX_FS_FileSeek(7, 200), 201);
    EXPECT_EQ(ReadFile(7, buf, 8, &count), 11);
    EXPECT_EQ(MBX_File_Read(7, buf, 8, &count), 11);
    EXPECT_EQ(WriteFile(7, buf, 3, &count), 12);
    EXPECT_EQ(MBX_File_Write(7, buf, 3, &count), 12);
    EXPECT_EQ(FlushFile(7), 13);
    EXPECT_EQ(MBX_File_Flush(7), 13);
    EXPECT_EQ(DeleteFile((String) "A:\\x"), -14);
    EXPECT_EQ(MBX_File_Delete("A:\\x"), -14);
    CloseFile(7);
    MBX_File_Close(7);
    CloseFileSystem();
    MBX_FileSystem_Close();
    ASSERT_EQ(fw().calls.size(), 14u);
    for (int i : {2, 3}) {
        EXPECT_EQ(fw().calls[i].w[0], 7u);
        EXPECT_EQ(fw().calls[i].w[1], reinterpret_cast<uintptr_t>(buf));
        EXPECT_EQ(fw().calls[i].w[2], 8u);
        EXPECT_EQ(fw().calls[i].w[3], reinterpret_cast<uintptr_t>(&count));
    }
    EXPECT_EQ(fw().calls[4].w[2], 3u);
    EXPECT_EQ(fw().calls[10].name, "ZOPI_FS_FileClose");
    EXPECT_EQ(fw().calls[12].name, "ZOPI_FS_Close");
}

TEST_F(Files, OpenOfAMissingFileIsNegative)
{
    EXPECT_LT(OpenFile((String) "A:\\none"), 0);
    uint32 n = 0;
    long int h = CreateFile((String) "A:\\some");
    ASSERT_GE(h, 0);
    static const char data[] = "abc"; // constant data, as an embedded file is
    WriteFile(h, data, 3, &n);
    EXPECT_EQ(n, 3u);
    CloseFile(h);
    EXPECT_EQ(fw().file("A:\\some"), "abc");
}

} // namespace
