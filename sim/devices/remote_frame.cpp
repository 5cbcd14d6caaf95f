#include "sim/devices/remote_frame.h"

#include <cstring>

namespace robosim::remote {

namespace {

// Reads operands from [at, end) and fails, instead of reading on, when the
// command runs past the commands' area.
class Reader {
public:
    Reader(const uint8_t *at, const uint8_t *end) : at_(at), end_(end) {}
    bool left(size_t n) const { return static_cast<size_t>(end_ - at_) >= n; }
    uint8_t u8() { return *at_++; }
    uint16_t u16()
    {
        uint16_t v = static_cast<uint16_t>(at_[0] | at_[1] << 8);
        at_ += 2;
        return v;
    }
    int16_t s16() { return static_cast<int16_t>(u16()); }
    Rgbt rgbt()
    {
        Rgbt c;
        c.r = u8();
        c.g = u8();
        c.b = u8();
        c.t = u8();
        return c;
    }
    const uint8_t *pos() const { return at_; }
    void skip(size_t n) { at_ += n; }

private:
    const uint8_t *at_;
    const uint8_t *end_;
};

// Operand bytes after the code byte; the text's count comes extra.
constexpr size_t operands(uint8_t code) { return ROSD_COMMAND_SIZE(code) - 1; }

std::string hex2(unsigned v)
{
    const char *d = "0123456789abcdef";
    return std::string{d[(v >> 4) & 15], d[v & 15]};
}

} // namespace

Decoded decode_frame(const uint8_t *data, size_t size)
{
    Decoded out;
    auto fail = [&](std::string why) {
        out.ok = false;
        out.error = std::move(why);
        return out;
    };
    const std::string n = std::to_string(size);
    if (size < kMinFrame) return fail("frame of " + n + " bytes is shorter than " + std::to_string(kMinFrame));
    if (size > kMaxFrame) return fail("frame of " + n + " bytes is longer than " + std::to_string(kMaxFrame));
    if (std::memcmp(data + ROSD_TAG_AT, "CMDS", 4) != 0) return fail("no CMDS tag");
    const uint16_t length = static_cast<uint16_t>(data[ROSD_LENGTH_AT] | data[ROSD_LENGTH_AT + 1] << 8);
    if (length != size) {
        return fail("length field " + std::to_string(length) + " but " + std::to_string(size) + " bytes received");
    }
    if (std::memcmp(data + size - ROSD_TRAILER_SIZE, "ENDS", 4) != 0) return fail("no ENDS trailer");
    uint32_t sum = 0;
    for (size_t i = ROSD_SUMMED_FROM; i < size; i++) sum += data[i];
    const uint8_t *s = data + ROSD_SUM_AT;
    const uint32_t carried = static_cast<uint32_t>(s[0] | s[1] << 8 | s[2] << 16);
    if ((sum & ROSD_SUM_MASK) != carried) {
        return fail("checksum " + std::to_string(carried) + " but the bytes sum to " + std::to_string(sum));
    }
    if (data[ROSD_INDEX_AT] == 0) return fail("frame index 0");
    out.frame.index = data[ROSD_INDEX_AT];
    out.frame.length = length;
    out.frame.sum = sum;

    Reader r(data + ROSD_COMMANDS_AT, data + size - ROSD_TRAILER_SIZE);
    bool ended = false;
    while (r.left(1)) {
        if (ended) return fail("commands after the end command");
        const size_t at = static_cast<size_t>(r.pos() - data);
        const uint8_t code = r.u8();
        if (code > static_cast<uint8_t>(Code::ScrollRectangle)) {
            return fail("unknown command code 0x" + hex2(code) + " at offset " + std::to_string(at));
        }
        if (!r.left(operands(code))) {
            return fail("command " + std::to_string(code) + " at offset " + std::to_string(at) + " runs past the trailer");
        }
        Command c;
        c.code = static_cast<Code>(code);
        switch (c.code) {
        case Code::MaskOpen:
            c.cb = r.u16();
            c.cr = r.u16();
            break;
        case Code::Begin:
            if (at != ROSD_COMMANDS_AT) return fail("begin command at offset " + std::to_string(at) + ", not first");
            break;
        case Code::Show:
        case Code::Close:
            ended = true;
            break;
        case Code::MaskClose:
            break;
        case Code::DrawRectangle:
            c.lx = r.s16(), c.ty = r.s16(), c.rx = r.s16(), c.by = r.s16();
            c.color.r = r.u8(), c.color.g = r.u8(), c.color.b = r.u8();
            c.line_width = r.u8();
            break;
        case Code::SetRectangle:
            c.lx = r.s16(), c.ty = r.s16(), c.rx = r.s16(), c.by = r.s16();
            c.color = r.rgbt();
            break;
        case Code::DrawText: {
            const uint16_t n = r.u16();
            c.left = r.s16(), c.right = r.s16(), c.char_gap = r.s16(), c.line_gap = r.s16();
            c.color = r.rgbt();
            c.x = r.s16(), c.y = r.s16();
            if (n == 0) return fail("text at offset " + std::to_string(at) + " without its zero");
            if (!r.left(n)) return fail("text at offset " + std::to_string(at) + " runs past the trailer");
            const uint8_t *t = r.pos();
            if (t[n - 1] != 0) return fail("text at offset " + std::to_string(at) + " does not end in a zero");
            c.text.assign(reinterpret_cast<const char *>(t), n - 1u);
            r.skip(n);
            break;
        }
        case Code::DrawBitmap:
            c.x = r.s16(), c.y = r.s16();
            c.color = r.rgbt();
            c.image = r.u8();
            break;
        case Code::SetScreen:
            c.color = r.rgbt();
            break;
        case Code::ScrollRectangle:
            c.lx = r.s16(), c.ty = r.s16(), c.rx = r.s16(), c.by = r.s16();
            c.mx = r.s16(), c.my = r.s16();
            break;
        }
        out.frame.commands.push_back(std::move(c));
    }
    if (!ended) return fail("no end command before the trailer");
    out.ok = true;
    return out;
}

std::vector<uint8_t> encode_command(const Command &c)
{
    std::vector<uint8_t> b{static_cast<uint8_t>(c.code)};
    auto u16 = [&](int v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto rgbt = [&](const Rgbt &k) { b.insert(b.end(), {k.r, k.g, k.b, k.t}); };
    switch (c.code) {
    case Code::MaskOpen: u16(c.cb), u16(c.cr); break;
    case Code::MaskClose: case Code::Begin: case Code::Show: case Code::Close: break;
    case Code::DrawRectangle:
        u16(c.lx), u16(c.ty), u16(c.rx), u16(c.by);
        b.insert(b.end(), {c.color.r, c.color.g, c.color.b, c.line_width});
        break;
    case Code::SetRectangle: u16(c.lx), u16(c.ty), u16(c.rx), u16(c.by), rgbt(c.color); break;
    case Code::DrawText:
        u16(static_cast<int>(c.text.size() + 1));
        u16(c.left), u16(c.right), u16(c.char_gap), u16(c.line_gap), rgbt(c.color), u16(c.x), u16(c.y);
        b.insert(b.end(), c.text.begin(), c.text.end());
        b.push_back(0);
        break;
    case Code::DrawBitmap: u16(c.x), u16(c.y), rgbt(c.color), b.push_back(c.image); break;
    case Code::SetScreen: rgbt(c.color); break;
    case Code::ScrollRectangle: u16(c.lx), u16(c.ty), u16(c.rx), u16(c.by), u16(c.mx), u16(c.my); break;
    }
    return b;
}

std::vector<uint8_t> encode_frame(uint8_t index, const std::vector<Command> &commands)
{
    std::vector<uint8_t> f{'C', 'M', 'D', 'S', 0, 0, 0, index, 0, 0};
    for (const Command &c : commands) {
        const auto b = encode_command(c);
        f.insert(f.end(), b.begin(), b.end());
    }
    f.insert(f.end(), {'E', 'N', 'D', 'S'});
    f[ROSD_LENGTH_AT] = static_cast<uint8_t>(f.size());
    f[ROSD_LENGTH_AT + 1] = static_cast<uint8_t>(f.size() >> 8);
    uint32_t sum = 0;
    for (size_t i = ROSD_SUMMED_FROM; i < f.size(); i++) sum += f[i];
    uint8_t *s = &f[ROSD_SUM_AT];
    s[0] = static_cast<uint8_t>(sum), s[1] = static_cast<uint8_t>(sum >> 8), s[2] = static_cast<uint8_t>(sum >> 16);
    return f;
}

} // namespace robosim::remote
