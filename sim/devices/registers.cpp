#include "sim/devices/registers.h"

namespace robosim {

namespace {
constexpr uint32_t page_of(uint32_t address) { return address & ~0xFFFu; }
constexpr struct {
    uint32_t base;
    const char *name;
} kBlocks[] = {
    {page_of(Registers::kClockConfig), "clock and power control words"},
    {Registers::kApuBase, "audio output unit registers"},
    {page_of(Registers::kApuEnableA), "peripheral enable words"},
};
static_assert(page_of(Registers::kApuClockDiv) == kBlocks[0].base && page_of(Registers::kPowerControl) == kBlocks[0].base);
static_assert(page_of(Registers::kApuEnableB) == kBlocks[2].base);
} // namespace

Registers::Registers(Sim &sim) : Device(sim)
{
    on_write(kClockConfig, [this](uint32_t, uint32_t old, uint32_t) {
        sim_.warn_once("clock-config-write", "registers", "the clock configuration word is read-only; a write was ignored");
        return old;
    });
}

void Registers::add_options(Options &o)
{
    o.group("Memory-mapped words");
    o.number("clock-config", "WORD", "the clock configuration word at 0xFFF0000C (default 0x10000: 192 MHz)",
             settings.clock_config);
}

std::string Registers::start()
{
    set_word(kClockConfig, settings.clock_config);
    for (const auto &b : kBlocks) {
        uint32_t base = b.base;
        sim_.machine().map_mmio(
            base, 0x1000, b.name, [this, base](uint32_t off, unsigned size) { return read(base + off, size); },
            [this, base](uint32_t off, unsigned size, uint32_t v) { write(base + off, size, v); });
    }
    return "";
}

uint32_t Registers::word(uint32_t address) const
{
    auto it = words_.find(address & ~3u);
    return it == words_.end() ? 0 : it->second;
}

uint32_t Registers::read(uint32_t address, unsigned size)
{
    uint32_t a = address & ~3u;
    uint32_t v = word(a);
    if (auto it = reads_.find(a); it != reads_.end()) v = it->second(a, v);
    if (size >= 4) return v;
    unsigned shift = (address & 3) * 8;
    return (v >> shift) & (size == 1 ? 0xFFu : 0xFFFFu);
}

void Registers::write(uint32_t address, unsigned size, uint32_t value)
{
    uint32_t a = address & ~3u;
    uint32_t old = word(a);
    uint32_t merged = value;
    if (size < 4) {
        unsigned shift = (address & 3) * 8;
        uint32_t mask = (size == 1 ? 0xFFu : 0xFFFFu) << shift;
        merged = (old & ~mask) | ((value << shift) & mask);
    }
    if (auto it = writes_.find(a); it != writes_.end()) merged = it->second(a, old, merged);
    words_[a] = merged;
    sim_.trace().event<events::Register>().set(events::Register::address, a).set(events::Register::value, merged);
}

void Registers::save(StateWriter &w) const
{
    w.u64(words_.size());
    for (auto [address, value] : words_) {
        w.u32(address);
        w.u32(value);
    }
}

void Registers::load(StateReader &r)
{
    words_.clear();
    for (uint64_t n = r.count(8); n > 0; n--) {
        uint32_t address = r.u32();
        words_[address] = r.u32();
    }
}

} // namespace robosim
