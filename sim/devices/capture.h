// The microphone capture ring: 8192 bytes at 0xFFE76000 that the firmware
// fills, and the firmware's word holding the address it writes next, whose
// address ZOPI_GetAdcPosAddr returns. A microphone model writes samples
// with write() (or into ring() directly and then set_write_offset()).
#pragma once

#include "Internals/layout/mmio.h"
#include "sim/core/sim.h"

namespace robosim {

class Capture : public Device {
public:
    static constexpr uint32_t kRing = MBX_CAPTURE_RING;
    static constexpr uint32_t kRingSize = MBX_CAPTURE_RING_SIZE;
    static constexpr uint32_t kPositionWord = MBX_CAPTURE_POSITION;
    static constexpr uint32_t kWordsPage = kPositionWord & ~0xFFFu; // firmware words next to the ring

    explicit Capture(Sim &sim);
    const char *name() const override { return "capture"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    std::string start() override;
    void summarize(Summary &out) const override;

    uint8_t *ring() { return ring_; }
    uint32_t write_offset() const;
    void set_write_offset(uint32_t offset); // 0 .. 8191
    // Appends bytes at the write position, wrapping at the ring's end.
    void write(const uint8_t *bytes, size_t n);
    // Moves the write position on by n bytes whose contents nobody will see.
    void skip(uint64_t n);

private:
    uint8_t *ring_ = nullptr;
    uint8_t *words_ = nullptr;
    uint64_t position_queries_ = 0, bytes_written_ = 0;
};

} // namespace robosim
