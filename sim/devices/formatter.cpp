#include "sim/devices/formatter.h"

#include <cstring>

namespace robosim {

std::string Formatter::unsupported(const std::string &fmt)
{
    for (size_t i = 0; i < fmt.size(); i++) {
        if (fmt[i] != '%') continue;
        const size_t start = i++;
        if (i < fmt.size() && fmt[i] == '%') continue;
        while (i < fmt.size() && std::strchr("-+ #0", fmt[i])) i++;
        while (i < fmt.size() && (fmt[i] == '*' || (fmt[i] >= '0' && fmt[i] <= '9'))) i++;
        if (i < fmt.size() && fmt[i] == '.') {
            i++;
            while (i < fmt.size() && (fmt[i] == '*' || (fmt[i] >= '0' && fmt[i] <= '9'))) i++;
        }
        size_t longs = 0;
        bool other = false; // a qualifier the formatter does not read
        for (; i < fmt.size() && std::strchr("hlLqjzt", fmt[i]); i++) {
            longs += fmt[i] == 'l';
            other |= std::strchr("qjzt", fmt[i]) != nullptr;
        }
        if (i >= fmt.size()) return "";
        if (longs > 1 || other || !std::strchr("diuxXopcsn", fmt[i])) return fmt.substr(start, i + 1 - start);
    }
    return "";
}

void Formatter::check_format(uint32_t fmt)
{
    std::string text;
    try {
        bool terminated = false;
        text = sim_.memory().string(fmt, 1024, terminated, "the format");
    } catch (const GuestFault &) {
        return; // the formatter's own read faults, and that is reported as a fault
    }
    const std::string bad = unsupported(text);
    if (bad.empty()) return;
    sim_.misuse("format conversion not supported",
                "the format \"" + text + "\" has " + bad +
                    ", which the formatter does not support: it prints as text and takes no argument, so every "
                    "later argument shifts (only 32-bit integers, characters, strings and pointers are formatted)",
                sim_.lr());
}

std::string Formatter::start()
{
    auto format = [this](int fmt_reg) { return [this, fmt_reg] { check_format(sim_.machine().reg(fmt_reg)); }; };
    sim_.on_routine("kprintf", format(UC_ARM_REG_R1));
    sim_.on_routine("MBX_Format", [this] {
        check_format(sim_.machine().reg(UC_ARM_REG_R2));
        // Into DrawText's or Log's buffer: the text is cut when it fills it.
        const uint32_t buf = sim_.machine().reg(UC_ARM_REG_R0), size = sim_.machine().reg(UC_ARM_REG_R1);
        const char *what = buf == sim_.symbol("DTBuffer") ? "DrawText" : buf == sim_.symbol("Log_Buffer") ? "Log" : nullptr;
        if (!what || size < 2) return;
        const Sim::Site site = sim_.call_site(sim_.lr());
        sim_.on_return([this, what, size, site](uint32_t written) {
            if (written < size - 1) return;
            sim_.misuse("text cut", std::string("a ") + what + " text of " + std::to_string(size - 1) +
                                        " characters or more was cut to its first " + std::to_string(size - 1) +
                                        ": that is all one " + what + " holds",
                        site);
        });
    });
    return "";
}

} // namespace robosim
