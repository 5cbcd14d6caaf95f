#include "sim/devices/debug_print.h"

#include <iostream>

#include "sim/core/clock.h"

namespace robosim {

std::string DebugPrint::start()
{
    sim_.on_routine("MBX_Debug_Text", [this] { print(); });
    return "";
}

// r0 is the formatted text (at most 255 characters), r1 the return address
// of DebugPrint's caller: the call is the instruction before it.
void DebugPrint::print()
{
    const uint32_t text_at = sim_.machine().reg(UC_ARM_REG_R0);
    const uint32_t caller = sim_.machine().reg(UC_ARM_REG_R1) & ~1u;
    std::string text;
    try {
        bool terminated = false;
        text = sim_.memory().string(text_at, 255, terminated, "the debug print's text");
    } catch (const GuestFault &) {
        text = "?";
    }
    const uint32_t call = caller >= 4 ? caller - 4 : caller;
    std::string where = sim_.machine().describe(call);
    if (auto src = sim_.machine().image().source(call)) where = src->text();
    const uint64_t now = sim_.clock().now();
    count_++;
    if (lines_.size() < kKept) lines_.push_back({now, text, caller, where});
    using events::DebugPrint;
    sim_.trace().event<DebugPrint>().set(DebugPrint::text, text).set(DebugPrint::pc, call).set(DebugPrint::where, where);
    if (!sim_.settings().quiet) {
        std::cerr << "robosim: debug: " << seconds_text(now) << " s: " << terminal_text(text) << " (" << where
                  << ")\n";
    }
}

void DebugPrint::summarize(Summary &out) const
{
    if (count_) out.add("debug prints", grouped(count_));
}

void DebugPrint::save(StateWriter &w) const
{
    w.u64(lines_.size());
    for (const Line &l : lines_) {
        w.u64(l.time_ns);
        w.str(l.text);
        w.u32(l.caller);
        w.str(l.where);
    }
    w.u64(count_);
}

void DebugPrint::load(StateReader &r)
{
    lines_.clear();
    for (uint64_t n = r.count(28); n > 0; n--) {
        Line l;
        l.time_ns = r.u64();
        l.text = r.str();
        l.caller = r.u32();
        l.where = r.str();
        lines_.push_back(std::move(l));
    }
    count_ = r.u64();
}

} // namespace robosim
