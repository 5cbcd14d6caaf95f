// The SD card folder: path mapping, confinement to the folder, the file
// services on host terms, and the fault settings.
#include "sim/devices/card.h"

#include <sys/mount.h>
#include <unistd.h>

#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

struct CardTest : ::testing::Test {
    TempDir dir;
    std::filesystem::path card = dir / "card";
    std::filesystem::path outside = dir / "outside";
    std::unique_ptr<Sim> made = simtest::new_sim(card); // the card is made in SetUp, started there
    Sim &sim = *made;
    Card &c = sim.device<Card>();

    void SetUp() override
    {
        std::filesystem::create_directories(card / "Test");
        std::filesystem::create_directories(outside);
        simtest::write_file(outside / "secret.txt", "secret");
        simtest::write_file(card / "Test" / "Mobex.log", "log");
        std::filesystem::create_directory_symlink(outside, card / "away");
        std::filesystem::create_symlink(outside / "secret.txt", card / "secret.txt");
        std::filesystem::create_directory_symlink(card / "Test", card / "here");
        ASSERT_EQ(c.start(), "");
        ASSERT_TRUE(c.resolve(u"A:\\probe.txt").ok);
    }

    // Folds the status and the byte count into one number: negative on failure, otherwise the
    // bytes written, which may be fewer than asked. The callback ignores its argument and hands
    // out the start of s each time.
    int32_t write_text(int32_t h, const std::string &s)
    {
        uint32_t put = 0;
        int32_t r = c.write(h, uint32_t(s.size()), [&](uint32_t) { return reinterpret_cast<const uint8_t *>(s.data()); }, put);
        return r < 0 ? r : int32_t(put);
    }
    // Failure gives a marker text, so that it differs from the empty string of a successful read
    // at the end of the file.
    std::string read_text(int32_t h, uint32_t n)
    {
        std::string buf(n, '\0');
        uint32_t got = 0;
        if (c.read(h, n, [&](uint32_t) { return reinterpret_cast<uint8_t *>(buf.data()); }, got) < 0) return "<fail>";
        return buf.substr(0, got);
    }
};

TEST_F(CardTest, PathsMapIntoTheFolder)
{
    // Where a file or folder exists, the host name takes its stored spelling, so TEST becomes
    // Test. A name with no match, such as probe.txt, is kept as written.
    struct Case {
        std::u16string path;
        std::string host; // relative to the card folder
    } cases[] = {
        {u"A:\\probe.txt", "probe.txt"},
        {u"a:\\probe.txt", "probe.txt"},
        {u"A:\\Test\\Mobex.log", "Test/Mobex.log"},
        {u"A:\\TEST\\mobex.LOG", "Test/Mobex.log"},   // names match regardless of case, as on the card
        {u"A:\\here\\Mobex.log", "Test/Mobex.log"},   // a link that stays inside is followed
        {u"A:\\caf\u00e9.txt", "caf\xc3\xa9.txt"},     // 0xE9 widened by the runtime, UTF-8 on the host
    };
    for (const Case &k : cases) {
        Card::Resolved r = c.resolve(k.path);
        EXPECT_TRUE(r.ok) << Card::utf8(k.path) << ": " << r.refused;
        EXPECT_EQ(r.host, c.root() / k.host) << Card::utf8(k.path);
    }
}

TEST_F(CardTest, EscapesAreRefusedWithAWarning)
{
    const std::u16string escapes[] = {
        u"A:\\..\\outside\\secret.txt",
        u"A:\\Test\\..\\..\\outside\\secret.txt",
        u"A:\\.",
        u"A:\\Test\\.\\Mobex.log",
        u"B:\\probe.txt",                // unknown drive
        u"\\outside\\secret.txt",        // no drive letter
        u"/etc/passwd",                  // absolute host path
        u"A:/etc/passwd",
        u"A:\\/etc/passwd",
        u"A:probe.txt",                  // not rooted at the drive's top folder
        u"A:\\Test\\\\Mobex.log",        // empty name
        u"A:\\",
        u"A:\\bad\x01name",
        u"A:\\away\\secret.txt",         // folder link leading out
        u"A:\\secret.txt",               // file link leading out
    };
    for (const std::u16string &p : escapes) {
        // Four calls on one path add three warnings, so a path already reported is not muted. A
        // missing folder is treated differently and warns once, as the next test shows.
        size_t warnings = sim.warnings().size();
        EXPECT_FALSE(c.resolve(p).ok) << Card::utf8(p);
        EXPECT_LT(c.open(p), 0) << Card::utf8(p);
        EXPECT_LT(c.create(p), 0) << Card::utf8(p);
        EXPECT_LT(c.remove(p), 0) << Card::utf8(p);
        EXPECT_EQ(sim.warnings().size(), warnings + 3) << Card::utf8(p);
    }
    // Nothing outside was touched.
    EXPECT_EQ(simtest::read_file(outside / "secret.txt"), "secret");
    // Still one entry: create added nothing outside, and remove did not reach through the links to
    // delete secret.txt.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "probe.txt"));
}

TEST_F(CardTest, FilesAreCreatedOnlyInFoldersThatExist)
{
    // Both Data and Sub are missing. The warning names the first gap on the way, A:\Data, and the
    // second create fails just the same but adds no warning.
    EXPECT_EQ(c.create(u"A:\\Data\\Sub\\f.bin"), -1); // the card makes no folders
    EXPECT_EQ(c.create(u"A:\\Data\\Sub\\g.bin"), -1);
    EXPECT_FALSE(std::filesystem::exists(card / "Data"));
    ASSERT_EQ(sim.warnings().size(), 1u); // one warning for the folder
    EXPECT_NE(sim.warnings()[0].find("the folder A:\\Data does not exist"), std::string::npos) << sim.warnings()[0];
    // A failed open is counted among the misuses under a fixed key instead of adding a warning,
    // and the record keeps the text of the first one.
    EXPECT_EQ(c.open(u"A:\\Data\\Sub\\f.bin"), -1);
    ASSERT_EQ(sim.misuses().count("file open failed"), 1u);
    EXPECT_NE(sim.misuses().at("file open failed").first.find("the folder A:\\Data does not exist"), std::string::npos);
    EXPECT_EQ(c.create(u"A:\\test\\Sub\\f.bin"), -1); // the folder on the way is named as the guest wrote it
    EXPECT_NE(sim.warnings().back().find("the folder A:\\test\\Sub does not exist"), std::string::npos);
    // The lower-case name must find the existing Test. On a host that tells case apart, a literal
    // lookup would fail here.
    EXPECT_EQ(c.create(u"A:\\test\\f.bin"), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(card / "Test" / "f.bin"));
}

TEST(Card, AFreshCardHoldsTheFolderTest)
{
    for (bool exists : {false, true}) {
        TempDir dir;
        if (exists) std::filesystem::create_directory(dir / "card"); // empty: fresh as well
        auto sim = simtest::new_sim(dir / "card");
        Card &c = sim->device<Card>();
        ASSERT_EQ(c.start(), "");
        EXPECT_EQ(c.create(u"A:\\Test\\Mobex.log"), 0) << exists;
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / "card" / "Test" / "Mobex.log"));
    }
    TempDir used; // a card that holds a test's files but no Test gets it as well
    simtest::write_file(used / "sound.wav", "x");
    auto sim = simtest::new_sim(used.path);
    ASSERT_EQ(sim->device<Card>().start(), "");
    EXPECT_EQ(sim->device<Card>().create(u"A:\\Test\\Mobex.log"), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(used / "Test" / "Mobex.log"));
    TempDir named; // a Test of another case is the card's Test
    std::filesystem::create_directory(named / "TEST");
    auto other = simtest::new_sim(named.path);
    ASSERT_EQ(other->device<Card>().start(), "");
    EXPECT_EQ(other->device<Card>().create(u"A:\\Test\\Mobex.log"), 0);
    EXPECT_FALSE(std::filesystem::exists(named / "Test"));
}

// A file the card cannot create is warned about with the reason: a file or
// a folder in the way, or a card folder that cannot be written to.
TEST(Card, AFileThatCannotBeCreatedSaysWhy)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "card" / "Data");
    simtest::write_file(dir / "card" / "Test", "a file where the folder Test should be");
    auto sim = simtest::new_sim(dir / "card");
    Card &c = sim->device<Card>();
    ASSERT_EQ(c.start(), "");
    const struct {
        std::u16string path;
        const char *says;
    } cases[] = {
        {u"A:\\Test\\Mobex.log", "\"A:\\Test\\Mobex.log\" was not created: a file stands where a folder of the path should be"},
        {u"A:\\Data", "\"A:\\Data\" was not created: it is a folder, not a file"},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(c.create(k.path), -1);
        ASSERT_FALSE(sim->warnings().empty());
        EXPECT_NE(sim->warnings().back().find(k.says), std::string::npos) << sim->warnings().back();
    }
    EXPECT_EQ(simtest::read_file(dir / "card" / "Test"), "a file where the folder Test should be");
}

// A read-only card folder is named as such, not as a missing folder. Root
// writes past permission bits, so it takes a read-only mount to show; where
// mounting is not allowed the test is skipped.
TEST(Card, AReadOnlyCardFolderIsNamedAsSuch)
{
    struct ReadOnlyMount {
        std::filesystem::path at;
        bool attached = false, mounted = false;
        ReadOnlyMount(const std::filesystem::path &p, bool with_test) : at(p)
        {
            std::filesystem::create_directory(at);
            attached = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
            if (attached && with_test) std::filesystem::create_directory(at / "Test");
            mounted = attached && mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        }
        ~ReadOnlyMount()
        {
            if (attached) umount2(at.c_str(), MNT_DETACH);
        }
    };
    const struct {
        bool with_test;
        const char *says;
    } cases[] = {
        {false, "the folder A:\\Test does not exist, and the card folder "},
        {true, "the host refused it (Read-only file system)"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.with_test ? "with Test" : "empty");
        TempDir dir;
        ReadOnlyMount ro(dir / "card", k.with_test);
        if (!ro.mounted) GTEST_SKIP() << "a read-only tmpfs cannot be mounted here";
        auto sim = simtest::new_sim(ro.at);
        Card &c = sim->device<Card>();
        ASSERT_EQ(c.start(), "");
        EXPECT_EQ(c.create(u"A:\\Test\\Mobex.log"), -1);
        ASSERT_FALSE(sim->warnings().empty());
        const std::string &w = sim->warnings().back();
        EXPECT_NE(w.find(k.says), std::string::npos) << w;
        EXPECT_NE(w.find("Read-only file system"), std::string::npos) << w;
        EXPECT_EQ(w.find("makes no folders"), std::string::npos) << w;
    }
}

// --card-file puts host files on the card before the run, folders made on
// the way; what cannot be put there refuses the run.
TEST(Card, CardFilesArePutOnTheCardBeforeTheRun)
{
    TempDir dir;
    simtest::write_file(dir / "alarm.wav", "RIFF");
    simtest::write_file(dir / "notes.txt", "old");
    std::filesystem::create_directories(dir / "card" / "Data");
    simtest::write_file(dir / "card" / "Data" / "NOTES.TXT", "on the card");
    auto sim = simtest::new_sim(dir / "card", {"--card-file", (dir / "alarm.wav").string() + "=A:/Sounds/Alarms/alarm.wav",
                                               "--card-file", (dir / "notes.txt").string() + "=A:\\data\\notes.txt"});
    ASSERT_EQ(sim->device<Card>().start(), "");
    EXPECT_EQ(simtest::read_file(dir / "card" / "Sounds" / "Alarms" / "alarm.wav"), "RIFF");
    // Names are found regardless of case, as the card finds them.
    EXPECT_EQ(simtest::read_file(dir / "card" / "Data" / "NOTES.TXT"), "old");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "card" / "Test"));

    const struct {
        std::string value, error;
    } refused[] = {
        {"nothing-here.wav=A:\\x.wav", "there is no file nothing-here.wav"},
        {(dir / "alarm.wav").string() + "=A:\\..\\x.wav", "\".\" and \"..\" are not allowed"},
        {(dir / "alarm.wav").string() + "=B:\\x.wav", "unknown drive B:"},
        {(dir / "alarm.wav").string() + "=A:\\Test\\Mobex.log\\x", "a file stands where a folder"},
        {"no-card-path", "--card-file wants HOST=A:\\PATH"},
    };
    for (const auto &r : refused) {
        simtest::write_file(dir / "card" / "Test" / "Mobex.log", "");
        std::string err;
        auto s = simtest::new_sim(dir / "card", {"--card-file", r.value}, {.error = &err});
        if (err.empty()) err = s->device<Card>().start();
        EXPECT_NE(err.find(r.error), std::string::npos) << r.value << ": " << err;
    }
}

TEST_F(CardTest, FilesBehaveAsRealFiles)
{
    std::filesystem::create_directories(card / "Data" / "Sub");
    // Create returns a status, not a handle, and keeps none open: further down, the first open
    // gets handle 0.
    ASSERT_EQ(c.create(u"A:\\Data\\Sub\\f.bin"), 0);
    int32_t h = c.open(u"A:\\Data\\Sub\\f.bin");
    ASSERT_GE(h, 0);
    EXPECT_EQ(write_text(h, "hello world"), 11);
    EXPECT_EQ(c.size(h), 11);
    // Reads and writes share one position, left at 11 by the write. Going back to 6 leaves 5
    // bytes, so asking for 100 returns just "world".
    EXPECT_EQ(c.seek(h, 6), 0);
    EXPECT_EQ(read_text(h, 100), "world");
    EXPECT_EQ(read_text(h, 100), ""); // at the end
    EXPECT_EQ(c.seek(h, 0), 0);
    // Writing in the middle replaces bytes in place and does not cut the file, so " world" remains
    // after the five new letters.
    EXPECT_EQ(write_text(h, "HELLO"), 5);
    EXPECT_EQ(c.flush(h), 0);
    // A position before the start is refused, and the handle stays usable: the close after it
    // succeeds.
    EXPECT_EQ(c.seek(h, -1), -1);
    EXPECT_EQ(c.close(h), 0);
    EXPECT_EQ(c.close(h), -1);
    EXPECT_EQ(simtest::read_file(card / "Data" / "Sub" / "f.bin"), "HELLO world");

    // Handles are the smallest free non-negative numbers.
    int32_t a = c.open(u"A:\\Test\\Mobex.log"), b = c.open(u"A:\\Data\\Sub\\f.bin");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c.close(a), 0);
    // Number 0 is free again while 1 is still in use, so the next open takes 0 and not 2.
    EXPECT_EQ(c.open(u"A:\\Test\\Mobex.log"), 0);

    // Create empties an existing file; delete removes it, a second time fails.
    EXPECT_EQ(c.create(u"A:\\Test\\Mobex.log"), 0);
    EXPECT_EQ(simtest::read_file(card / "Test" / "Mobex.log"), "");
    EXPECT_EQ(c.remove(u"A:\\Test\\Mobex.log"), 0);
    EXPECT_EQ(c.remove(u"A:\\Test\\Mobex.log"), -1);
    EXPECT_LT(c.open(u"A:\\nothing.txt"), 0);
    EXPECT_LT(c.open(u"A:\\Test"), 0); // a folder is no file
    // Starting from 7 shows that read itself sets the count to 0 when it fails. Handle 42 was
    // never opened, and the callback has no buffer to give.
    uint32_t got = 7;
    EXPECT_EQ(c.read(42, 4, [](uint32_t) -> uint8_t * { return nullptr; }, got), -1);
    EXPECT_EQ(got, 0u);
}

TEST(CardSettings, MissingReadOnlyAndFull)
{
    TempDir dir;
    {
        auto sim = simtest::new_sim(dir.path, {"--card-missing"});
        Card &c = sim->device<Card>();
        ASSERT_EQ(c.start(), "");
        EXPECT_EQ(c.fs_open(), -1);
        EXPECT_EQ(c.create(u"A:\\x.txt"), -1);
        EXPECT_EQ(c.open(u"A:\\x.txt"), -1);
        EXPECT_FALSE(std::filesystem::exists(dir / "x.txt"));
    }
    simtest::write_file(dir / "ro.txt", "keep");
    {
        auto sim = simtest::new_sim(dir.path, {"--card-read-only"});
        Card &c = sim->device<Card>();
        ASSERT_EQ(c.start(), "");
        EXPECT_EQ(c.create(u"A:\\new.txt"), -1);
        EXPECT_EQ(c.remove(u"A:\\ro.txt"), -1);
        int32_t h = c.open(u"A:\\ro.txt");
        ASSERT_GE(h, 0);
        uint32_t put = 9;
        const std::string s = "xx";
        EXPECT_EQ(c.write(h, 2, [&](uint32_t) { return reinterpret_cast<const uint8_t *>(s.data()); }, put), -1);
        EXPECT_EQ(put, 0u);
        EXPECT_EQ(simtest::read_file(dir / "ro.txt"), "keep");
    }
    {
        auto sim = simtest::new_sim(dir.path, {"--card-free", "5"});
        Card &c = sim->device<Card>();
        ASSERT_EQ(c.start(), "");
        ASSERT_EQ(c.create(u"A:\\full.txt"), 0);
        int32_t h = c.open(u"A:\\full.txt");
        const std::string s = "abcdefgh";
        uint32_t put = 0;
        auto buf = [&](uint32_t) { return reinterpret_cast<const uint8_t *>(s.data()); };
        EXPECT_EQ(c.write(h, 3, buf, put), 0);
        EXPECT_EQ(put, 3u);
        EXPECT_EQ(c.write(h, 8, buf, put), 0); // comes back short
        EXPECT_EQ(put, 2u);
        EXPECT_EQ(c.write(h, 8, buf, put), 0);
        EXPECT_EQ(put, 0u);
        EXPECT_EQ(simtest::read_file(dir / "full.txt"), "abcab");
    }
}

} // namespace

// A run that makes thousands of files gets a few listed and the rest counted.
TEST_F(CardTest, TheSummaryListsAFewFilesAndCountsTheRest)
{
    for (int i = 0; i < 300; i++) {
        const std::string name = "A:\\f" + std::to_string(i) + ".txt";
        const std::u16string path(name.begin(), name.end());
        ASSERT_EQ(c.create(path), 0) << name;
        const int32_t h = c.open(path);
        ASSERT_GE(h, 0) << name;
        ASSERT_EQ(write_text(h, "ab"), 2);
        ASSERT_EQ(c.close(h), 0);
    }
    Summary s;
    c.summarize(s);
    EXPECT_LT(s.lines().size(), 20u);
    EXPECT_NE(s.lines().back().second.find("and 284 more files (284 created, 568 bytes written)"), std::string::npos);
}

// CreateFile creates, then opens: a path the card refuses is warned about
// once for the one call, and a second call warns again.
TEST(Card, ARefusedCreateFileIsWarnedAboutOnce)
{
    TempDir dir;
    auto sim = simtest::new_sim(dir / "card");
    Card &c = sim->device<Card>();
    ASSERT_EQ(c.start(), "");
    for (uint64_t call = 1; call <= 2; call++) {
        EXPECT_EQ(c.create(u"A:/data.txt"), -1);
        EXPECT_EQ(c.open(u"A:/data.txt"), -1);
        EXPECT_EQ(sim->warning_count(), call);
    }
}
