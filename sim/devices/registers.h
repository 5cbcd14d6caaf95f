// The processor's memory-mapped words: the clock and power control words,
// the audio output unit's register block and the peripheral enable words.
// Each word reads back what was last written unless a device model hooks
// it (on_read, on_write); the audio unit model hooks its registers here.
#pragma once

#include <functional>
#include <map>

#include "Internals/layout/mmio.h"
#include "sim/core/sim.h"

namespace robosim {

class Registers : public Device {
public:
    static constexpr uint32_t kClockConfig = MBX_CLOCK_CONFIG; // read only
    static constexpr uint32_t kApuClockDiv = MBX_APU_CLOCK_DIV;
    static constexpr uint32_t kPowerControl = MBX_POWER_CONTROL;
    static constexpr uint32_t kApuBase = MBX_APU_BASE;
    static constexpr uint32_t kApuEnableA = MBX_APU_ENABLE_A;
    static constexpr uint32_t kApuEnableB = MBX_APU_ENABLE_B;

    struct Settings {
        uint32_t clock_config = 0x00010000; // bit 16: the source clock is 192 MHz
    } settings;

    // Given the stored word, returns what the guest reads.
    using ReadHook = std::function<uint32_t(uint32_t address, uint32_t stored)>;
    // Given the old word and the word the guest wrote (sub-word writes
    // already merged), returns the word to store.
    using WriteHook = std::function<uint32_t(uint32_t address, uint32_t old, uint32_t written)>;

    explicit Registers(Sim &sim);
    const char *name() const override { return "registers"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    void add_options(Options &o) override;
    std::string start() override;

    void on_read(uint32_t address, ReadHook fn) { reads_[address & ~3u] = std::move(fn); }
    void on_write(uint32_t address, WriteHook fn) { writes_[address & ~3u] = std::move(fn); }
    uint32_t word(uint32_t address) const;
    void set_word(uint32_t address, uint32_t value) { words_[address & ~3u] = value; }

private:
    uint32_t read(uint32_t address, unsigned size);
    void write(uint32_t address, unsigned size, uint32_t value);
    std::map<uint32_t, uint32_t> words_;
    std::map<uint32_t, ReadHook> reads_;
    std::map<uint32_t, WriteHook> writes_;
};

} // namespace robosim
