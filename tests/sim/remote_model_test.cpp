// The simulator's remote control on its own: which frames it takes, which
// packed files it keeps, and what it draws (golden pictures).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/golden/golden.h"
#include "sim/devices/remote.h"
#include "tests/support/bytes.h"

namespace {

using namespace robosim;
using namespace robosim::remote;

// The frame the demo sends: "Guard Activated." at (5, 5), index 1.
const Bytes kDemoFrame = hex(
    "43 4d 44 53 fc 0a 00 01 34 00 02 07 11 00 02 00 9e 00 02 00 02 00 ff ff ff 00 05 00 05 00 "
    "47 75 61 72 64 20 41 63 74 69 76 61 74 65 64 2e 00 03 45 4e 44 53");

Command cmd(Code code, std::function<void(Command &)> set = {})
{
    Command c;
    c.code = code;
    if (set) set(c);
    return c;
}

Command text(int x, int y, std::string s, Rgbt color = {255, 255, 255, 0}, int left = 2, int right = 158,
             int char_gap = 2, int line_gap = 2)
{
    return cmd(Code::DrawText, [&](Command &c) {
        c.x = static_cast<int16_t>(x), c.y = static_cast<int16_t>(y), c.text = s, c.color = color;
        c.left = static_cast<int16_t>(left), c.right = static_cast<int16_t>(right);
        c.char_gap = static_cast<int16_t>(char_gap), c.line_gap = static_cast<int16_t>(line_gap);
    });
}

Bytes with_sum(Bytes f)
{
    uint32_t sum = 0;
    for (size_t i = 8; i < f.size(); i++) sum += f[i];
    f[4] = static_cast<uint8_t>(sum), f[5] = static_cast<uint8_t>(sum >> 8), f[6] = static_cast<uint8_t>(sum >> 16);
    return f;
}

TEST(RemoteFrames, TheDemoFrameDecodesToItsCommands)
{
    const Decoded d = decode_frame(kDemoFrame.data(), kDemoFrame.size());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.frame.index, 1);
    EXPECT_EQ(d.frame.sum, 2812u);
    ASSERT_EQ(d.frame.commands.size(), 3u);
    EXPECT_EQ(d.frame.commands[0].code, Code::Begin);
    const Command &t = d.frame.commands[1];
    EXPECT_EQ(t.code, Code::DrawText);
    EXPECT_EQ(t.text, "Guard Activated.");
    EXPECT_EQ(t.x, 5);
    EXPECT_EQ(t.y, 5);
    EXPECT_EQ(t.left, 2);
    EXPECT_EQ(t.right, 158);
    EXPECT_EQ(t.color, (Rgbt{255, 255, 255, 0}));
    EXPECT_EQ(d.frame.commands[2].code, Code::Show);
    EXPECT_EQ(encode_frame(1, d.frame.commands), kDemoFrame);
}

// Every check a frame must pass; a frame failing one is not drawn (nor,
// through the radio, acknowledged), and the reason is reported.
// The remote reads and writes each command's fields in its own code; the
// sizes it comes to must be the layout's, which the runtime writes by.
TEST(RemoteFrames, TheRemotesOwnReadingHasTheLayoutsCommandSizes)
{
    std::vector<Command> all;
    for (unsigned code = 0; code <= ROSD_CMD_LAST; code++) {
        const Command c = code == ROSD_CMD_DRAW_TEXT ? text(1, 2, "abc") : cmd(static_cast<Code>(code));
        const size_t extra = code == ROSD_CMD_DRAW_TEXT ? 4 : 0; // "abc" and its zero
        EXPECT_EQ(encode_command(c).size(), ROSD_COMMAND_SIZE(code) + extra) << "code " << code;
        if (c.code != Code::Begin && c.code != Code::Show && c.code != Code::Close) all.push_back(c);
    }
    EXPECT_EQ(ROSD_COMMAND_SIZE(ROSD_CMD_LAST + 1), 0u);
    all.insert(all.begin(), cmd(Code::Begin));
    all.push_back(cmd(Code::Show));
    const Bytes frame = encode_frame(7, all);
    const Decoded d = decode_frame(frame.data(), frame.size());
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.frame.commands.size(), all.size());
    for (size_t i = 0; i < all.size(); i++) {
        EXPECT_EQ(d.frame.commands[i].code, all[i].code) << i;
        EXPECT_EQ(d.frame.commands[i].text, all[i].text) << i;
    }
}

TEST(RemoteFrames, MalformedFramesAreReportedAndNotAcknowledged)
{
    const Bytes good = encode_frame(3, {cmd(Code::Begin), cmd(Code::SetScreen, [](Command &c) { c.color = {9, 9, 9, 0}; }),
                                        cmd(Code::Show)});
    struct Case {
        const char *name;
        Bytes frame;
        const char *why; // part of the reported reason
    };
    auto edit = [&](std::function<void(Bytes &)> f, bool resum = true) {
        Bytes b = good;
        f(b);
        return resum ? with_sum(b) : b;
    };
    const Case cases[] = {
        {"shorter than 15", Bytes(good.begin(), good.begin() + 14), "shorter"},
        {"tag", edit([](Bytes &b) { b[0] = 'X'; }), "CMDS"},
        {"length field", edit([](Bytes &b) { b[8]++; }), "length"},
        {"trailer", edit([](Bytes &b) { b.back() = 'X'; }), "ENDS"},
        {"checksum", edit([](Bytes &b) { b[4]++; }, false), "checksum"},
        {"a byte changed under the sum", edit([](Bytes &b) { b[12] ^= 1; }, false), "checksum"},
        {"index 0", edit([](Bytes &b) { b[7] = 0; }), "index 0"},
        {"unknown code", edit([](Bytes &b) { b[11] = 11; }), "unknown command"},
        {"no end command", edit([](Bytes &b) { b[16] = 1; }), "no end command"},
        {"command after the end",
         with_sum(encode_frame(3, {cmd(Code::Show), cmd(Code::MaskClose), cmd(Code::Show)})), "after the end"},
        {"begin not first", with_sum(encode_frame(3, {cmd(Code::MaskClose), cmd(Code::Begin), cmd(Code::Show)})),
         "not first"},
        {"command runs into the trailer",
         edit([](Bytes &b) { b.erase(b.begin() + 13, b.begin() + 16); b[8] = static_cast<uint8_t>(b.size()); }),
         "past the trailer"},
        {"text without its zero",
         [] {
             Bytes b = encode_frame(3, {text(0, 0, "ab"), cmd(Code::Show)});
             b[10 + 19 + 2] = 'c';
             return with_sum(b);
         }(),
         "zero"},
        {"text longer than the frame",
         [] {
             Bytes b = encode_frame(3, {text(0, 0, "ab"), cmd(Code::Show)});
             b[11] = 200;
             return with_sum(b);
         }(),
         "past the trailer"},
        {"longer than 2048", with_sum(encode_frame(3, {text(0, 0, std::string(2100, 'a')), cmd(Code::Show)})), "2048"},
    };
    RemoteModel rc;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FrameReport r = rc.receive_frame(c.frame.data(), c.frame.size());
        EXPECT_FALSE(r.sound);
        EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
        EXPECT_EQ(RemoteModel::check(c.frame.data(), c.frame.size()), r.error);
        EXPECT_EQ(rc.screen().writes(), 0u);
    }
    EXPECT_EQ(RemoteModel::check(good.data(), good.size()), "");
    Bytes reindexed = good;
    reindexed[7] = 9;
    EXPECT_EQ(RemoteModel::check(reindexed.data(), reindexed.size()), "") << "bytes 4 to 7 are not summed";
    EXPECT_TRUE(rc.receive_frame(good.data(), good.size()).sound);
    EXPECT_EQ(rc.frames_drawn(), 1u);
}

// A BMP as the remote reads it: headers, 2^bits palette entries, rows
// bottom first, each padded to 4 bytes.
Bytes bmp(int bits, int w, int h, const std::vector<Rgbt> &palette, std::function<int(int, int)> index)
{
    const int colours = 1 << bits;
    const int row = ((w * bits + 7) / 8 + 3) / 4 * 4;
    Bytes b(54 + 4 * colours + row * h, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54 + 4 * colours);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    for (int i = 0; i < colours && i < static_cast<int>(palette.size()); i++) {
        b[54 + 4 * i] = palette[i].b, b[55 + 4 * i] = palette[i].g, b[56 + 4 * i] = palette[i].r;
    }
    for (int y = 0; y < h; y++) {
        uint8_t *r = &b[54 + 4 * colours + row * (h - 1 - y)];
        for (int x = 0; x < w; x++) {
            const int per = 8 / bits;
            r[x / per] |= static_cast<uint8_t>(index(x, y) << (8 - bits * (x % per + 1)));
        }
    }
    return b;
}

Bytes packed(const std::vector<Bytes> &files)
{
    Bytes out = {'B', 'M', 'P', 'S'};
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(static_cast<uint32_t>(files.size()));
    uint32_t p = 12 + 4 * static_cast<uint32_t>(files.size());
    put(p);
    for (const Bytes &f : files) put(p += static_cast<uint32_t>(f.size()));
    for (const Bytes &f : files) out.insert(out.end(), f.begin(), f.end());
    out.insert(out.end(), {'E', 'N', 'D', 'S'});
    return out;
}

TEST(RemoteImages, PackedFileIsCheckedAndTheLastOneKept)
{
    RemoteModel rc;
    const Bytes one = packed({bmp(1, 8, 8, {{0, 0, 0, 0}, {255, 0, 0, 0}}, [](int x, int) { return x & 1; })});
    EXPECT_EQ(rc.receive_file(one.data(), one.size()), "");
    ASSERT_NE(rc.images(), nullptr);
    EXPECT_EQ(rc.images()->files.size(), 1u);

    Bytes bad = packed({Bytes(10, 1), Bytes(20, 2)});
    bad[12] = 0xFF; // entry 1 beyond the file
    EXPECT_NE(rc.receive_file(bad.data(), bad.size()), "");
    EXPECT_EQ(rc.images()->files.size(), 1u) << "the previous file stays";
}

// What the remote draws, against stored pictures.
void expect_golden(const std::string &name, const Picture &pic)
{
    const golden::Result r = golden::check(name, pic);
    EXPECT_TRUE(r.ok) << r.message;
}

Picture draw(const std::vector<Command> &commands, const Bytes &images = {},
             std::function<void(int, int, uint8_t *)> camera = {})
{
    RemoteModel rc;
    rc.camera = std::move(camera);
    if (!images.empty()) {
        EXPECT_EQ(rc.receive_file(images.data(), images.size()), "");
    }
    Bytes f = encode_frame(1, commands);
    FrameReport r = rc.receive_frame(f.data(), f.size());
    EXPECT_TRUE(r.sound) << r.error;
    EXPECT_EQ(r.notes, std::vector<std::string>{});
    return rc.picture();
}

TEST(RemoteScreenGolden, DemoText)
{
    RemoteModel rc;
    rc.receive_frame(kDemoFrame.data(), kDemoFrame.size());
    expect_golden("remote_demo_text", rc.picture());
}

TEST(RemoteScreenGolden, RectanglesScreenColourAndScroll)
{
    auto rect = [](Code code, int lx, int ty, int rx, int by, Rgbt color, int w = 0) {
        return cmd(code, [=](Command &c) {
            c.lx = static_cast<int16_t>(lx), c.ty = static_cast<int16_t>(ty);
            c.rx = static_cast<int16_t>(rx), c.by = static_cast<int16_t>(by);
            c.color = color, c.line_width = static_cast<uint8_t>(w);
        });
    };
    auto stripes = [](int x, int y, uint8_t *o) { o[0] = 0, o[1] = static_cast<uint8_t>((x + y) % 16 < 8 ? 90 : 0), o[2] = 0; };
    const Picture pic = draw(
        {cmd(Code::Begin), cmd(Code::SetScreen, [](Command &c) { c.color = {0, 0, 120, 0}; }),
         rect(Code::DrawRectangle, 10, 10, 60, 40, {255, 255, 0, 0}, 1),
         rect(Code::DrawRectangle, 70, 10, 150, 40, {255, 0, 255, 0}, 4),
         rect(Code::SetRectangle, 40, 80, 10, 50, {0, 200, 0, 0}),             // corners reversed
         rect(Code::SetRectangle, 100, 60, 180, 130, {200, 60, 0, 0}),          // clipped
         rect(Code::SetRectangle, 120, 70, 140, 90, {0, 0, 0, 1}),              // camera shows through
         cmd(Code::ScrollRectangle, [](Command &c) { c.lx = 10, c.ty = 50, c.rx = 40, c.by = 80, c.mx = 30, c.my = 20; }),
         cmd(Code::Show)},
        {}, stripes);
    expect_golden("remote_shapes", pic);
}

TEST(RemoteScreenGolden, TextSettingsCarriedByTheCommand)
{
    const Picture pic = draw({cmd(Code::Begin),
                              text(0, 0, "Left 2, right 158: this line wraps"),
                              text(10, 60, "Narrow\tcolumn", {255, 160, 0, 0}, 40, 120, 0, 6),
                              text(0, 100, "zero", {255, 255, 255, 0}, 2, 158, 8, 2),
                              cmd(Code::Show)});
    expect_golden("remote_text", pic);
}

// Bitmaps of 1, 2 and 4 bits by index from the last packed file; palette
// entries equal to the command's transparent colour are not drawn.
TEST(RemoteScreenGolden, BitmapsFromThePackedFile)
{
    const std::vector<Rgbt> grey4 = {{0, 0, 0, 0}, {85, 85, 85, 0}, {170, 170, 170, 0}, {255, 255, 255, 0}};
    std::vector<Rgbt> rainbow;
    for (int i = 0; i < 16; i++) rainbow.push_back(Rgbt{static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i * 17), 128, 0});
    const Bytes images = packed({
        bmp(1, 24, 24, {{255, 0, 0, 0}, {255, 255, 255, 0}}, [](int x, int y) { return (x / 4 + y / 4) & 1; }),
        bmp(2, 30, 20, grey4, [](int x, int) { return x / 8; }),
        bmp(4, 32, 32, rainbow, [](int x, int y) { return (x / 2 + y / 8) & 15; }),
    });
    auto image = [](int index, int x, int y, Rgbt transparent) {
        return cmd(Code::DrawBitmap, [=](Command &c) {
            c.image = static_cast<uint8_t>(index), c.x = static_cast<int16_t>(x), c.y = static_cast<int16_t>(y);
            c.color = transparent;
        });
    };
    const Picture pic = draw({cmd(Code::Begin), cmd(Code::SetScreen, [](Command &c) { c.color = {40, 40, 40, 0}; }),
                              image(0, 4, 4, {1, 2, 3, 0}),       // nothing transparent
                              image(0, 34, 4, {255, 255, 255, 0}), // white left out
                              image(1, 70, 8, {170, 170, 170, 0}),
                              image(2, 110, 60, {9, 9, 9, 0}),
                              image(2, -10, 100, {9, 9, 9, 0}), // clipped at both edges
                              cmd(Code::Show)},
                             images);
    expect_golden("remote_bitmaps", pic);
}

TEST(RemoteScreen, UnknownImageIndexDrawsNothingAndIsNoted)
{
    RemoteModel rc;
    const Bytes f = encode_frame(1, {cmd(Code::DrawBitmap, [](Command &c) { c.image = 4; }), cmd(Code::Show)});
    const FrameReport r = rc.receive_frame(f.data(), f.size());
    EXPECT_TRUE(r.sound);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(rc.screen().writes(), 0u);
}

} // namespace

namespace {

// A picture that differs from its baseline fails, and leaves the actual
// picture and a diff marking exactly the changed pixels.
TEST(PictureCompare, MismatchLeavesTheActualPictureAndADiff)
{
    const char *re = std::getenv("MBX_REBASELINE");
    if (re && std::string(re) == "1") GTEST_SKIP() << "it would write its altered picture as the baseline";
    RemoteModel rc;
    rc.receive_frame(kDemoFrame.data(), kDemoFrame.size());
    Picture pic = rc.picture();
    pic.at(100, 100)[1] = 77;
    const golden::Result r = golden::check("remote_demo_text", pic);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("1 pixels differ"), std::string::npos) << r.message;
    const std::string out = MBX_GOLDEN_OUT;
    EXPECT_EQ(read_png(out + "/remote_demo_text.actual.png"), pic);
    const Picture diff = read_png(out + "/remote_demo_text.diff.png");
    size_t red = 0;
    for (int y = 0; y < diff.height; y++) {
        for (int x = 0; x < diff.width; x++) red += diff.at(x, y)[0] == 255 && diff.at(x, y)[1] == 0;
    }
    EXPECT_EQ(red, 1u);
    EXPECT_EQ(diff.at(100, 100)[0], 255);
    EXPECT_FALSE(golden::check("no_such_baseline", pic).ok);
}

} // namespace
