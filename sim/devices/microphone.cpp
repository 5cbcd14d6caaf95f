#include "sim/devices/microphone.h"

#include <fstream>
#include <sstream>

#include "sim/devices/capture.h"

namespace robosim {

namespace {

constexpr uint64_t kChunkNs = uint64_t(Microphone::kChunkSamples) * 1000000000ull / Microphone::kRate;

uint32_t le32(const std::string &s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t le16(const std::string &s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

} // namespace

Microphone::Microphone(Sim &sim) : Device(sim)
{
    sim.services().observe([this](const ServiceCall &c) {
        if (!c.info) return;
        if (c.info->name == "ZOPI_GetAdcPosAddr") {
            reader_asked();
        } else if (c.info->name == "ZOPI_FS_FileCreate") {
            // A recording starts with a fresh file and reads the ring from
            // block 0: what the reader took before says nothing about it.
            reader_next_.reset();
            expected_.reset();
        }
    });
}

void Microphone::add_options(Options &o)
{
    o.group("Microphone");
    o.text("mic", "FILE", "what the microphone hears: a WAV file of 8000 Hz, 16-bit, one-channel PCM, then silence "
                          "(default: silence)",
           settings.input, Options::Input);
}

// Chunks are walked, not assumed: a file may carry other chunks around its
// fmt and data.
std::string Microphone::read_wav(const std::string &path, std::vector<int16_t> &samples)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open " + path;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string b = ss.str();
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        return path + " is not a WAV file";
    }
    bool fmt_seen = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        std::string id = b.substr(at, 4);
        uint64_t size = le32(b, at + 4);
        size_t body = at + 8;
        if (size > b.size() - body) size = b.size() - body;
        if (id == "fmt ") {
            if (size < 16) return path + ": its fmt chunk is too short";
            uint16_t tag = le16(b, body), channels = le16(b, body + 2), bits = le16(b, body + 14);
            uint32_t rate = le32(b, body + 4);
            if (tag != 1 || rate != kRate || bits != 16 || channels != 1) {
                std::ostringstream why;
                why << path << " is " << (tag == 1 ? "PCM" : "not plain PCM (format " + std::to_string(tag) + ")")
                    << ", " << rate << " Hz, " << bits << "-bit, " << channels
                    << (channels == 1 ? " channel" : " channels")
                    << "; the microphone takes 8000 Hz, 16-bit, one-channel PCM (e.g. sox IN -r 8000 -b 16 -c 1 OUT.wav)";
                return why.str();
            }
            fmt_seen = true;
        } else if (id == "data") {
            if (!fmt_seen) return path + ": data comes before the fmt chunk";
            samples.clear();
            for (uint64_t i = 0; i + 1 < size; i += 2) samples.push_back(int16_t(le16(b, body + i)));
            return "";
        }
        at = body + size + (size & 1);
    }
    return path + " has no " + (fmt_seen ? "data" : "fmt") + " chunk";
}

std::string Microphone::start()
{
    capture_ = &sim_.device<Capture>();
    reader_symbol_ = sim_.symbol("uiStartAddress");
    if (!settings.input.empty()) {
        if (std::string err = read_wav(settings.input, input_); !err.empty()) return "--mic: " + err;
    }
    next_chunk_ns_ = kChunkNs;
    sim_.clock().schedule(next_chunk_ns_, *this, 0, 0, true);
    return "";
}

// Writes every chunk due by now. After a long sleep only the chunks that
// still stand in the ring are written; the rest are passed over whole
// blocks at a time, so the ring holds what it would have held.
void Microphone::catch_up()
{
    uint64_t now = sim_.clock().now();
    uint64_t due = now < next_chunk_ns_ ? 0 : (now - next_chunk_ns_) / kChunkNs + 1;
    constexpr uint64_t kChunkBytes = kChunkSamples * 2, kPerBlock = kBlockBytes / kChunkBytes;
    constexpr uint64_t kRingChunks = kPerBlock * kBlocks;
    next_chunk_ns_ += due * kChunkNs;
    if (due > kRingChunks + kPerBlock) {
        uint64_t skip = (due - kRingChunks - kPerBlock) / kPerBlock * kPerBlock;
        capture_->skip(skip * kChunkBytes);
        written_ += skip * kChunkBytes;
        due -= skip;
    }
    for (uint64_t i = 0; i < due; i++) write_chunk();
    sim_.clock().schedule(next_chunk_ns_, *this, 0, 0, true);
}

void Microphone::write_chunk()
{
    uint8_t bytes[kChunkSamples * 2];
    uint64_t first = written_ / 2;
    for (uint32_t i = 0; i < kChunkSamples; i++) {
        int16_t s = first + i < input_.size() ? input_[first + i] : 0;
        bytes[2 * i] = uint8_t(uint16_t(s) & 0xFF);
        bytes[2 * i + 1] = uint8_t(uint16_t(s) >> 8);
    }
    // Chunks divide blocks, so a block is entered only at a chunk's start.
    if (written_ % kBlockBytes == 0) {
        content_[(written_ / kBlockBytes) % kBlocks] = written_ / kBlockBytes;
    }
    capture_->write(bytes, sizeof bytes);
    written_ += sizeof bytes;
}

// Each recording step asks for the position once and hands out at most one
// block, so from one ask to the next the reader moves on by 0 or 1 block.
void Microphone::reader_asked()
{
    if (!reader_symbol_) return;
    uint32_t next;
    try {
        next = sim_.memory().read32(*reader_symbol_, "uiStartAddress");
    } catch (const GuestFault &) {
        return;
    }
    if (next % kBlockBytes != 0 || next >= kBlockBytes * kBlocks) return;
    std::optional<uint32_t> prev = reader_next_;
    reader_next_ = next;
    if (!prev) return;
    uint32_t moved = (next / kBlockBytes + kBlocks - *prev / kBlockBytes) % kBlocks;
    if (moved == 0) return;
    if (moved > 1) {
        expected_.reset();
        return;
    }
    uint32_t ring_block = *prev / kBlockBytes;
    uint64_t got = content_[ring_block];
    handed_++;
    if (expected_ && got > *expected_) {
        uint64_t n = got - *expected_;
        lost_ += n;
        using events::MicLost;
        sim_.trace()
            .event<MicLost>()
            .set(MicLost::blocks, n)
            .set(MicLost::first, *expected_)
            .set(MicLost::ring_block, ring_block)
            .set(MicLost::ms, int64_t(n * kBlockBytes / 2 * 1000 / kRate));
    }
    expected_ = got + 1;
}

void Microphone::summarize(Summary &out) const
{
    if (!handed_ && settings.input.empty()) return;
    std::string text = grouped(written_ / 2) + " samples captured";
    if (!settings.input.empty()) text += " from " + settings.input;
    if (lost_) text += ", " + grouped(lost_) + " blocks lost before the recording took them";
    out.add("microphone", text);
}

void Microphone::save(StateWriter &w) const
{
    w.u64(written_);
    w.u64(next_chunk_ns_);
    for (uint64_t c : content_) w.u64(c);
    w.flag(reader_next_.has_value());
    w.u32(reader_next_.value_or(0));
    w.flag(expected_.has_value());
    w.u64(expected_.value_or(0));
    w.u64(lost_);
    w.u64(handed_);
}

void Microphone::load(StateReader &r)
{
    written_ = r.u64();
    next_chunk_ns_ = r.u64();
    for (uint64_t &c : content_) c = r.u64();
    bool has_next = r.flag();
    uint32_t next = r.u32();
    reader_next_ = has_next ? std::optional<uint32_t>(next) : std::nullopt;
    bool has_expected = r.flag();
    uint64_t expected = r.u64();
    expected_ = has_expected ? std::optional<uint64_t>(expected) : std::nullopt;
    lost_ = r.u64();
    handed_ = r.u64();
}

std::function<void()> Microphone::timed(uint32_t, uint64_t)
{
    return [this] { catch_up(); };
}

} // namespace robosim
