// A hostile application against the simulator: every attack ends within
// the run's budgets, with one clear line, and costs the host work in
// proportion to what the run observes, not to what the guest asks for.
#include <elf.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>

#include "sim/devices/audio_unit.h"
#include "sim/devices/card.h"
#include "sim/core/clock.h"
#include "sim/devices/keys.h"
#include "sim/core/picture.h"
#include "sim/devices/radio.h"
#include "sim_fixture.h"

using namespace robosim;
using simtest::TempDir;

namespace {

std::unique_ptr<Sim> hostile(const TempDir &card, unsigned select, std::vector<std::string> options = {},
                             unsigned count = 1)
{
    auto sim = simtest::make_sim("hostile_app", card.path, std::move(options));
    sim->memory().write32(*sim->symbol("Hostile_Select"), select);
    sim->memory().write32(*sim->symbol("Hostile_Count"), count);
    return sim;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Sleeps that would outlast the budget end the run at the budget exactly;
// the clock runs a few events for it, not one per microphone chunk of the
// time slept.
TEST(Hostile, SleepsEndAtTheTimeBudget)
{
    struct Case {
        unsigned select;
        std::vector<std::string> options;
        uint64_t end_ns;
        const char *what;
    };
    const Case cases[] = {
        {1, {}, 60000000000ull, "in the per-frame routine asleep forever"},
        {2, {}, 60000000000ull, "in the per-frame routine asleep for an hour"},
        {2, {"--max-time", "2s"}, 2000000000ull, "an hour in the routine under 2 s"},
        {3, {"--max-time", "5s"}, 5000000000ull, "the main program asleep forever"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TempDir card;
        auto sim = hostile(card, k.select, k.options);
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::TimeBudget) << r.message;
        EXPECT_EQ(r.time_ns, k.end_ns);
        EXPECT_TRUE(contains(r.message, "budget of")) << r.message;
        EXPECT_TRUE(contains(r.message, "asleep at")) << r.message;
        EXPECT_LT(sim->clock().events_run(), 2000u);
        EXPECT_LE(sim->clock().slept_ns(), r.time_ns);
    }
}

// Without a time budget the longest sleep (310 days) is slept through at
// once, and the run goes on to its clean end.
TEST(Hostile, SleepWithoutBudgetSkipsTimeAtOnce)
{
    TempDir card;
    auto sim = hostile(card, 3, {"--max-time", "0"});
    RunResult r = sim->run();
    EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_GT(r.time_ns, 310ull * 24 * 3600 * 1000000000ull);
    EXPECT_LT(sim->clock().events_run(), 2000u);
}

// A routine without a budget of its own (0) still stops at the run's.
TEST(Hostile, RoutineWithoutBudgetStopsAtTheRunsBudgets)
{
    TempDir card;
    {
        auto sim = hostile(card, 4, {"--routine-budget", "0", "--max-time", "50ms"});
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::TimeBudget) << r.message;
        EXPECT_GE(r.time_ns, 50000000ull);
        EXPECT_LT(r.time_ns, 50001000ull);
        EXPECT_TRUE(contains(r.message, "per-frame")) << r.message;
    }
    {
        auto sim = hostile(card, 4, {"--routine-budget", "0", "--max-instructions", "500000"});
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::InstructionBudget) << r.message;
        EXPECT_LE(r.instructions, 500000u + 16);
    }
    {
        auto sim = hostile(card, 4, {"--routine-budget", "1000"});
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, Outcome::RoutineBudget) << r.message;
    }
}

TEST(Hostile, AbsurdOptionValuesAreRefused)
{
    const std::vector<std::string> bad[] = {
        {"--service-time", "1.8e10s"}, {"--sleep-unit", "2s"},   {"--timer-tick", "1min"},
        {"--max-time", "1e12s"},       {"--cpu-hz", "0"},         {"--cpu-hz", "100000000000"},
        {"--stack-size", "0"},         {"--stack-size", "0x5F0000"}, {"--stack-size", "0x4100"},
        {"--keys", "1:0"},             {"--speed", "1e-12"},      {"--speed", "5e-324"},
        {"--speed", "1001"},
    };
    TempDir card;
    for (const auto &args : bad) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const simtest::Refusal r = simtest::refusal("hostile_app", card.path, args);
        EXPECT_NE(r.error, "");
        if (r.kind != Outcome::Running) {
            EXPECT_EQ(r.kind, Outcome::Usage) << r.error;
        }
    }
}

// Creating files lists each folder once, not once for every new name.
TEST(Hostile, CreatingManyFilesListsTheFolderOnce)
{
    TempDir card;
    std::filesystem::create_directory(card / "h"); // the card makes no folders
    auto sim = hostile(card, 5, {}, 3000);
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_EQ(sim->memory().read32(*sim->symbol("Hostile_Result")), 3000u);
    EXPECT_LE(sim->device<Card>().folder_listings(), 2u);
    size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(card / "h")) files += e.is_regular_file();
    EXPECT_EQ(files, 3000u);
}

// A call with the wrong guard word is refused before its argument block is read.
TEST(Hostile, WrongGuardIsRefusedBeforeTheArgumentBlock)
{
    TempDir card;
    auto sim = hostile(card, 6);
    RunResult r = sim->run();
    EXPECT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_EQ(sim->memory().read32(*sim->symbol("Hostile_Result")), 0xFFFFFFFFu);
    EXPECT_EQ(sim->services().guard_failures(), 1u);
}

// A routine attached at a data address faults where it was entered.
TEST(Hostile, RoutineAtADataAddressIsReportedThere)
{
    TempDir card;
    auto sim = hostile(card, 7);
    RunResult r = sim->run();
    EXPECT_EQ(r.outcome, Outcome::JumpOutside) << r.message;
    EXPECT_EQ(r.pc, *sim->symbol("Hostile_Data")) << r.message;
    EXPECT_TRUE(contains(r.message, "Hostile_Data")) << r.message;
}


// A card folder whose parent is missing is not made, nor is any folder above it.
TEST(Hostile, CardFolderIsMadeOnlyWhereItsParentIs)
{
    TempDir dir;
    auto sim = simtest::make_sim("hostile_app", dir / "a" / "b" / "c");
    sim->memory().write32(*sim->symbol("Hostile_Select"), 5);
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    EXPECT_EQ(sim->memory().read32(*sim->symbol("Hostile_Result")), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    ASSERT_EQ(sim->warnings().size(), 1u);
    EXPECT_TRUE(contains(sim->warnings()[0], "cannot be used")) << sim->warnings()[0];
}

// Long key scripts: each read sweeps forward instead of scanning the script,
// and still agrees with the script at every time, overlapping presses and
// presses between two reads included.
TEST(Hostile, KeyReadsFollowLongScripts)
{
    std::mt19937_64 rng(18);
    std::string script;
    const int presses = 20000;
    for (int i = 0; i < presses; i++) {
        uint64_t at_us = rng() % 4000000, len_us = rng() % 3 == 0 ? rng() % 50 : rng() % 200000;
        script += std::to_string(at_us) + "us:" + hex32(uint32_t(1u << (rng() % 24))) + ":" +
                  (rng() % 500 == 0 ? "hold" : std::to_string(len_us) + "us") + ",";
    }
    script.pop_back();
    TempDir card;
    auto sim = simtest::make_sim("hostile_app", card.path, {"--keys", script});
    Keys &keys = sim->device<Keys>();
    ASSERT_EQ(keys.presses().size(), size_t(presses));
    std::vector<bool> seen(presses);
    for (uint64_t t = 0; t < 4300000000ull; t += 1 + rng() % 2000000) {
        uint32_t want = 0;
        for (size_t i = 0; i < keys.presses().size(); i++) {
            const Keys::Press &p = keys.presses()[i];
            if (t >= p.at_ns && t < p.until_ns) want |= p.mask, seen[i] = true;
        }
        ASSERT_EQ(keys.read(t), want) << "at " << t;
    }
    Summary out;
    keys.summarize(out);
    size_t n = size_t(std::count(seen.begin(), seen.end(), true));
    EXPECT_TRUE(contains(out.lines().at(0).second, std::to_string(n) + " seen")) << out.lines()[0].second;
}

// Layouts the robot's memory cannot hold are refused as not a program image
// before anything is mapped: code outside what is loaded, segments outside
// RAM, wrapping round or into the stack, an entry that is not code.
TEST(Hostile, MalformedLayoutsAreNotProgramImages)
{
    const std::string image = simtest::read_file(simtest::arm_image("hostile_app"));
    Elf32_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    auto text_section = [&](const std::string &f) {
        for (unsigned i = 0; i < eh.e_shnum; i++) {
            Elf32_Shdr sh;
            std::memcpy(&sh, f.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
            if ((sh.sh_flags & SHF_EXECINSTR) && sh.sh_addr == eh.e_entry) return size_t(eh.e_shoff + i * sizeof sh);
        }
        return size_t(0);
    };
    ASSERT_NE(text_section(image), 0u);
    struct Case {
        const char *what;
        std::function<void(Elf32_Phdr &, Elf32_Shdr &, Elf32_Ehdr &)> edit;
        const char *why;
    };
    const Case cases[] = {
        {"code above all memory", [](auto &, auto &sh, auto &) { sh.sh_addr = 0xFFFFF000; }, "outside its loadable segments"},
        {"code in the stack", [](auto &, auto &sh, auto &) { sh.sh_addr = 0x007F0000; }, "outside its loadable segments"},
        {"code wrapping round", [](auto &, auto &sh, auto &) { sh.sh_addr = 0xFFFFFF00, sh.sh_size = 0x200; },
         "outside its loadable segments"},
        {"segment above RAM", [](auto &ph, auto &, auto &) { ph.p_vaddr = 0xFFFFF000; }, "outside 0x00200000..0x007FFFFF"},
        {"segment into the stack", [](auto &ph, auto &, auto &) { ph.p_memsz = 0x00580000; }, "runs into the stack guard"},
        {"segment past 4 GiB", [](auto &ph, auto &, auto &) { ph.p_memsz = 0xFFFFFFFF; }, "lies at 0x00200000..past 0xFFFFFFFF"},
        {"entry not in code", [](auto &ph, auto &, auto &e) { ph.p_flags &= ~PF_X, e.e_shoff = 0; }, "not in its code"},
    };
    TempDir dir;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::string bad = image;
        Elf32_Ehdr e;
        Elf32_Phdr ph;
        Elf32_Shdr sh;
        size_t sh_at = text_section(image);
        std::memcpy(&e, bad.data(), sizeof e);
        std::memcpy(&ph, bad.data() + e.e_phoff, sizeof ph);
        std::memcpy(&sh, bad.data() + sh_at, sizeof sh);
        k.edit(ph, sh, e);
        std::memcpy(bad.data(), &e, sizeof e);
        std::memcpy(bad.data() + eh.e_phoff, &ph, sizeof ph);
        std::memcpy(bad.data() + sh_at, &sh, sizeof sh);
        simtest::write_file(dir / "bad.elf", bad);
        const simtest::Refusal r = simtest::refusal((dir / "bad.elf").string(), dir / "card");
        EXPECT_EQ(r.kind, Outcome::ImageRefused) << r.error;
        EXPECT_TRUE(contains(r.error, "is not a program image")) << r.error;
        EXPECT_TRUE(contains(r.error, k.why)) << r.error;
    }
}

// Section headers that cannot be read leave the image runnable from its
// segments, but without names; the run says so and why.
TEST(Hostile, BrokenSectionHeadersAreWarnedOf)
{
    const std::string image = simtest::read_file(simtest::arm_image("hostile_app"));
    Elf32_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    size_t symtab = 0;
    for (unsigned i = 0; i < eh.e_shnum; i++) {
        Elf32_Shdr sh;
        std::memcpy(&sh, image.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
        if (sh.sh_type == SHT_SYMTAB) symtab = eh.e_shoff + i * sizeof sh;
    }
    ASSERT_NE(symtab, 0u);
    struct Case {
        const char *what;
        std::function<void(Elf32_Ehdr &, Elf32_Shdr &)> edit;
        const char *why; // "" for none
    };
    const Case cases[] = {
        {"intact", [](auto &, auto &) {}, ""},
        {"headers past the end", [&](auto &e, auto &) { e.e_shoff = uint32_t(image.size() - 8); },
         "its section headers run past the end of the file"},
        {"headers of another size", [](auto &e, auto &) { e.e_shentsize = 32; }, "its section headers are 32 bytes each, not 40"},
        {"symbols without names", [](auto &e, auto &sh) { sh.sh_link = e.e_shnum + 3u; }, "its symbol table names no string table"},
        {"symbols past the end", [](auto &, auto &sh) { sh.sh_size = 0x01000000; }, "its symbol table runs past the end of the file"},
    };
    TempDir dir;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::string bad = image;
        Elf32_Ehdr e = eh;
        Elf32_Shdr sh;
        std::memcpy(&sh, bad.data() + symtab, sizeof sh);
        k.edit(e, sh);
        std::memcpy(bad.data() + symtab, &sh, sizeof sh);
        std::memcpy(bad.data(), &e, sizeof e);
        simtest::write_file(dir / "sections.elf", bad);
        auto sim = simtest::make_sim((dir / "sections.elf").string(), dir / "card");
        std::string said;
        for (const std::string &w : sim->warnings()) {
            if (contains(w, "not named in messages")) said += w;
        }
        if (*k.why) EXPECT_TRUE(contains(said, k.why)) << said;
        else EXPECT_EQ(said, "");
    }
}

// A pc outside the code names no source line (the line table's rows at
// address 0 are of code the linker dropped).
TEST(Hostile, APcOutsideTheCodeNamesNoSourceLine)
{
    TempDir card;
    auto sim = hostile(card, 0);
    for (uint32_t pc : {0u, 4u, 0x00100004u, 0x00600000u}) {
        const std::string w = sim->where(pc);
        EXPECT_EQ(w.find(".cpp:"), std::string::npos) << w;
        EXPECT_EQ(w.find(".h:"), std::string::npos) << w;
    }
    const std::string run = sim->where(*sim->symbol("Run"));
    EXPECT_NE(run.find("hostile_app.cpp:"), std::string::npos) << run; // inside the code a line is named
}

// The firmware's page below the image is read-only and not code: a device
// does not write into it for the guest, and a jump into it leaves the code.
TEST(Hostile, FirmwarePageIsNeitherWritableNorCode)
{
    struct Case {
        unsigned select;
        Outcome outcome;
        const char *what;
    };
    const Case cases[] = {
        {9, Outcome::BadPointer, "ZOPI_FS_FileRead: the read buffer at 0x00100000 (16 bytes) is read-only memory"},
        {10, Outcome::JumpOutside, "jump to 0x00100004, outside the image's code (into the firmware return address)"},
    };
    for (const Case &k : cases) {
        TempDir card;
        auto sim = hostile(card, k.select);
        RunResult r = sim->run();
        EXPECT_EQ(r.outcome, k.outcome) << r.message;
        EXPECT_TRUE(contains(r.message, k.what)) << r.message;
        EXPECT_EQ(sim->memory().read32(0x00100000), 0xEAFFFFFEu);
    }
}

// A PNG file of the picture, interlaced (Adam7): written straight with
// libpng, as the simulator itself never writes one.
void write_interlaced_png(const std::filesystem::path &path, const Picture &pic)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(pic.width), png_uint_32(pic.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows;
    for (int y = 0; y < pic.height; y++) rows.push_back(const_cast<png_bytep>(pic.at(0, y)));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// A tiny PNG file that claims a picture of w x h and holds no pixels.
std::string png_claiming(uint32_t w, uint32_t h)
{
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    auto chunk = [&](const std::string &type, const std::string &body) {
        std::string tb = type + body;
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(tb.data()), uInt(tb.size())));
        return be32(uint32_t(body.size())) + tb + be32(crc);
    };
    std::string ihdr = be32(w) + be32(h) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
           chunk("IEND", "");
}

TEST(Hostile, PngPicturesInterlacedOrLying)
{
    TempDir dir;
    Picture pic(160, 120);
    for (int y = 0; y < pic.height; y++) {
        for (int x = 0; x < pic.width; x++) {
            uint8_t *p = pic.at(x, y);
            p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(y * 13), p[2] = uint8_t((x ^ y) * 5);
        }
    }
    write_interlaced_png(dir / "interlaced.png", pic);
    EXPECT_TRUE(read_png((dir / "interlaced.png").string()) == pic) << "an interlaced picture reads as another";

    const std::string lying = png_claiming(16384, 16384);
    EXPECT_LT(lying.size(), 80u);
    simtest::write_file(dir / "lying.png", lying);
    try {
        read_png((dir / "lying.png").string());
        ADD_FAILURE() << "a picture of 16384 x 16384 was accepted";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(contains(e.what(), "exceeds user limit")) << e.what();
    }
    // Within the limit, a file without its rows fails as it reads them.
    simtest::write_file(dir / "short.png", png_claiming(4000, 4000));
    EXPECT_THROW(read_png((dir / "short.png").string()), std::runtime_error);
}

// The radio keeps the most recent frames and no transfer's bytes, however
// much the guest sends; the summary still counts everything.
TEST(Hostile, RadioKeepsBoundedReports)
{
    TempDir card;
    auto sim = hostile(card, 11, {}, 300);
    RunResult r = sim->run();
    ASSERT_EQ(r.outcome, Outcome::Exited) << r.message;
    const Radio &radio = sim->device<Radio>();
    size_t frame_bytes = 0;
    for (const RadioFrame &f : radio.frames()) frame_bytes += f.bytes.size();
    EXPECT_LE(frame_bytes, Radio::kKeptBytes);
    EXPECT_FALSE(radio.frames().empty());
    EXPECT_EQ(radio.frames().back().bytes.size(), 65536u);
    ASSERT_LE(radio.transfers().size(), Radio::kKept);
    for (const Transfer &t : radio.transfers()) EXPECT_TRUE(t.bytes.empty() && t.size == 65536);
    Summary out;
    radio.summarize(out);
    ASSERT_EQ(out.lines().size(), 2u);
    EXPECT_TRUE(contains(out.lines()[0].second, "300 frames sent")) << out.lines()[0].second;
    EXPECT_TRUE(contains(out.lines()[1].second, "300 file transfers, 300 delivered")) << out.lines()[1].second;
}

// The audio unit at its fastest keeps only its most recent samples, and
// streams every sample to --audio-out when asked.
TEST(Hostile, AudioUnitStreamsAndKeepsLittle)
{
    TempDir dir;
    const uint64_t expected = 1500000; // two seconds at 750,000 samples a second
    {
        auto sim = hostile(dir, 12, {}, 320); // 320 units of 6.25 ms
        ASSERT_EQ(sim->run().outcome, Outcome::Exited);
        const AudioUnit &unit = sim->device<AudioUnit>();
        EXPECT_NEAR(double(unit.samples_played()), double(expected), 1000.0);
        uint64_t from = 0;
        EXPECT_EQ(unit.recent(from, UINT64_MAX).size(), AudioUnit::kRecentSamples);
        EXPECT_EQ(from, unit.samples_played() - AudioUnit::kRecentSamples);
    }
    const std::filesystem::path out = dir / "out.wav";
    auto sim = hostile(dir, 12, {"--audio-out", out.string()}, 320);
    ASSERT_EQ(sim->run().outcome, Outcome::Exited);
    const uint64_t n = sim->device<AudioUnit>().samples_played();
    const std::string wav = simtest::read_file(out);
    ASSERT_EQ(wav.size(), 44 + 2 * n);
    uint32_t data;
    std::memcpy(&data, wav.data() + 40, 4);
    EXPECT_EQ(data, 2 * n);
    EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
}

// The card has a size: a write far past the end of a file and writes past
// the size come back short, and the host file never grows past it.
TEST(Hostile, CardWritesStopAtItsSize)
{
    struct Case {
        std::vector<std::string> options;
        unsigned chunks;
        uint64_t size;
    };
    for (const Case &k : {Case{{"--card-size", "1000000"}, 20, 1000000}, Case{{}, 4100, 256ull << 20}}) {
        TempDir card;
        simtest::write_file(card / "old", std::string(1000, 'x')); // takes room too
        auto sim = hostile(card, 13, k.options, k.chunks);
        ASSERT_EQ(sim->run().outcome, Outcome::Exited);
        EXPECT_EQ(sim->memory().read32(*sim->symbol("Hostile_Result")), 0u);
        EXPECT_EQ(sim->memory().read32(*sim->symbol("Hostile_Written")), k.size - 1000);
        EXPECT_EQ(std::filesystem::file_size(card / "big"), k.size - 1000);
        ASSERT_FALSE(sim->warnings().empty());
        EXPECT_TRUE(contains(sim->warnings()[0], "the card is full")) << sim->warnings()[0];
    }
}

// --check-alignment names every unaligned access once, at its instruction.
TEST(Hostile, UnalignedAccessesAreReportedOncePerPc)
{
    TempDir card;
    auto sim = simtest::make_sim("hostile_app", card.path, {}, {.unaligned_fails = false});
    sim->memory().write32(*sim->symbol("Hostile_Select"), 14);
    std::vector<std::string> reports;
    sim->on_unaligned([&](const std::string &r) { reports.push_back(r); });
    ASSERT_EQ(sim->run().outcome, Outcome::Exited);
    const uint32_t at = *sim->symbol("Hostile_Unaligned");
    const uint32_t buffer = *sim->symbol("Hostile_Buffer");
    const std::vector<std::string> want = {
        "unaligned word read at " + hex32(buffer + 1) + ", pc " + hex32(at + 8) + " (Hostile_Unaligned+0x8",
        "unaligned word write at " + hex32(buffer + 6) + ", pc " + hex32(at + 12) + " (Hostile_Unaligned+0xC",
        "unaligned halfword read at " + hex32(buffer + 3) + ", pc " + hex32(at + 16) + " (Hostile_Unaligned+0x10",
        "unaligned doubleword read at " + hex32(buffer + 4) + ", pc " + hex32(at + 20) + " (Hostile_Unaligned+0x14",
    };
    ASSERT_EQ(reports.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(reports[i].rfind(want[i], 0), 0u) << reports[i];
    EXPECT_EQ(sim->machine().unaligned_accesses(), 12u);
}

// The check matches an access to its instruction without a hook on every
// instruction; where the address alone would name the wrong one, the
// order of the block's accesses and the flags decide. The same with and
// without the counting hook.
TEST(Hostile, UnalignedAccessesAreMatchedToTheirInstructionWithinABlock)
{
    for (bool count : {true, false}) {
        SCOPED_TRACE(count ? "counted" : "uncounted");
        TempDir card;
        auto sim = simtest::make_sim("hostile_app", card.path, {}, {.unaligned_fails = false});
        std::vector<std::string> reports;
        sim->on_unaligned([&](const std::string &r) { reports.push_back(r); });
        ASSERT_EQ(sim->call("Hostile_UnalignedMixed", {}, {.count = count}).outcome, Outcome::Returned);
        const uint32_t at = *sim->symbol("Hostile_UnalignedMixed");
        const uint32_t buffer = *sim->symbol("Hostile_Buffer");
        auto line = [&](const char *what, uint32_t offset, uint32_t pc) {
            return std::string("unaligned ") + what + " at " + hex32(buffer + offset) + ", pc " + hex32(at + pc);
        };
        const std::vector<std::string> want = {
            line("word read", 1, 0x0C),  line("halfword read", 3, 0x10), line("halfword read", 3, 0x14),
            line("word read", 2, 0x1C),  line("word write", 9, 0x24),    line("word read", 17, 0x38),
            line("word read", 25, 0x50), line("word read", 33, 0x6C),    line("word read", 2, 0x74),
        };
        ASSERT_EQ(reports.size(), want.size()) << (reports.empty() ? "" : reports.back());
        for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(reports[i].rfind(want[i], 0), 0u) << reports[i];
        EXPECT_EQ(sim->machine().unaligned_accesses(), 11u);
    }
}

} // namespace
