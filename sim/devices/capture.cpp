#include "sim/devices/capture.h"

#include <algorithm>
#include <cstring>

namespace robosim {

Capture::Capture(Sim &sim) : Device(sim)
{
    sim.services().handle("ZOPI_GetAdcPosAddr", [this](ServiceCall &c) {
        position_queries_++;
        c.set_result(kPositionWord);
    });
}

std::string Capture::start()
{
    words_ = sim_.machine().map_ram(kWordsPage, 0x1000, "capture position word");
    ring_ = sim_.machine().map_ram(kRing, kRingSize, "capture ring");
    set_write_offset(0);
    return "";
}

uint32_t Capture::write_offset() const
{
    uint32_t v;
    std::memcpy(&v, words_ + (kPositionWord - kWordsPage), 4);
    return (v - kRing) % kRingSize;
}

void Capture::set_write_offset(uint32_t offset)
{
    uint32_t v = kRing + offset % kRingSize;
    std::memcpy(words_ + (kPositionWord - kWordsPage), &v, 4);
}

void Capture::write(const uint8_t *bytes, size_t n)
{
    uint32_t at = write_offset();
    // Watchpoints see the firmware's writes into the ring (in two pieces
    // where it wraps).
    uint64_t first = std::min<uint64_t>(n, kRingSize - at);
    sim_.memory().wrote(kRing + at, first);
    if (n > first) sim_.memory().wrote(kRing, std::min<uint64_t>(n - first, kRingSize));
    for (size_t i = 0; i < n; i++) {
        ring_[at] = bytes[i];
        at = (at + 1) % kRingSize;
    }
    set_write_offset(at);
    bytes_written_ += n;
}

void Capture::skip(uint64_t n)
{
    set_write_offset(uint32_t((write_offset() + n) % kRingSize));
    bytes_written_ += n;
}

void Capture::summarize(Summary &out) const
{
    if (position_queries_ || bytes_written_) {
        out.add("capture", grouped(position_queries_) + " position queries, " + grouped(bytes_written_) + " bytes captured");
    }
}

// The ring and its words are guest RAM: the machine's snapshot holds them.
void Capture::save(StateWriter &w) const
{
    w.u64(position_queries_);
    w.u64(bytes_written_);
}

void Capture::load(StateReader &r)
{
    position_queries_ = r.u64();
    bytes_written_ = r.u64();
}

} // namespace robosim
