#include "sim/devices/keys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "sim/core/clock.h"
#include "sim/core/input_file.h"

namespace robosim {

bool Keys::take(Control::Input &in, uint64_t now)
{
    switch (in.kind) {
    case Control::Input::Press:
        if (in.length_ns == 0) in.length_ns = settings.hold_ns;
        press(now, in.mask, in.length_ns);
        return true;
    case Control::Input::Hold: down(now, in.mask); return true;
    case Control::Input::Release: up(now, in.mask); return true;
    default: return false;
    }
}

namespace {

std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

} // namespace

Keys::Keys(Sim &sim) : Device(sim)
{
    sim.services().handle("ZOPI_GetCtrlStatus", [this](ServiceCall &c) {
        const uint64_t before = last_read_, now = sim_.clock().now();
        uint32_t mask = read(now);
        reads_++;
        for (size_t i : missed_) {
            const Press &p = presses_[i];
            char m[16];
            std::snprintf(m, sizeof m, "0x%03X", p.mask);
            sim_.misuse("key press missed",
                        std::string("a press of ") + m + " at " + seconds_text(p.at_ns) + " s, " +
                            format_duration(p.until_ns - p.at_ns) + " long, came and went between two reads of the keys " +
                            format_duration(now - before) + " apart: the key edges never saw it (read the keys more often)",
                        edge_caller_ ? edge_caller_ : sim_.caller());
        }
        missed_.clear();
        edge_caller_ = 0;
        if (mask != last_reported_) {
            sim_.trace().event<events::Keys>().set(events::Keys::mask, mask);
            last_reported_ = mask;
        }
        c.set_result((uint64_t(mask) << 8 | settings.low_bits) & 0xFFFFFFFFu);
    });
}

void Keys::add_options(Options &o)
{
    o.group("Remote control keys");
    o.add("keys", "SCRIPT",
          "key presses over virtual time, e.g. \"0.5:0x04, 9s:0x100:hold, 2s:0x08:300ms\": at TIME (seconds "
          "unless it has a unit) press the keys of MASK (see the key masks below) for LENGTH, which needs a unit "
          "(default --key-hold), or hold them; may be repeated",
          [this](const std::string &v) {
              settings.scripts.push_back(v);
              return std::string();
          });
    o.repeatable("keys");
    o.add("key-file", "FILE", "the same script from a file, one press a line", [this](const std::string &v) {
        settings.files.push_back(v);
        return std::string();
    }, Options::Input);
    o.repeatable("key-file");
    o.duration("key-hold", "how long a scripted press lasts when it gives no length (default 200ms)", settings.hold_ns);
    o.number("status-low", "BITS", "bits 0-7 of the remote's status word (default 0)", settings.low_bits);
}

std::string Keys::parse(const std::string &script, uint64_t hold_ns, std::vector<Press> &out)
{
    std::string cleaned;
    bool comment = false;
    for (char ch : script) {
        if (ch == '#') comment = true;
        if (ch == '\n') comment = false;
        if (!comment) cleaned += (ch == ',' || ch == ';' || ch == '\n') ? '\n' : ch;
    }
    std::istringstream lines(cleaned);
    std::string item;
    while (std::getline(lines, item)) {
        item = trim(item);
        if (item.empty()) continue;
        std::vector<std::string> parts;
        std::istringstream fields(item);
        for (std::string f; std::getline(fields, f, ':');) parts.push_back(trim(f));
        if (parts.size() < 2 || parts.size() > 3) return "key press \"" + item + "\" is not TIME:MASK[:LENGTH]";
        uint64_t at, mask, len = hold_ns;
        if (!parse_duration(parts[0], at)) return "key press \"" + item + "\": bad time \"" + parts[0] + "\"";
        if (!parse_uint(parts[1], mask) || !valid_mask(mask)) {
            return "key press \"" + item + "\": bad key mask \"" + parts[1] + "\" (" + kMaskRange + ")";
        }
        bool held = parts.size() == 3 && parts[2] == "hold";
        if (parts.size() == 3 && !held) {
            // A bare number is most likely meant as milliseconds: ask rather than guess.
            if (!parts[2].empty() && std::isdigit(static_cast<unsigned char>(parts[2].back()))) {
                return "key press \"" + item + "\": the length \"" + parts[2] + "\" needs a unit, such as " +
                       parts[2] + "ms or " + parts[2] + "s";
            }
            if (!parse_duration(parts[2], len)) return "key press \"" + item + "\": bad length \"" + parts[2] + "\"";
        }
        uint64_t until = held || len > UINT64_MAX - at ? UINT64_MAX : at + len;
        out.push_back({at, until, uint32_t(mask)});
    }
    return "";
}

std::string Keys::start()
{
    presses_.clear();
    for (const std::string &s : settings.scripts) {
        if (std::string err = parse(s, settings.hold_ns, presses_); !err.empty()) return err;
    }
    for (const std::string &f : settings.files) {
        std::string text;
        if (std::string err = read_input_file(f, kMiB, "the key file", text); !err.empty()) return err;
        if (std::string err = parse(text, settings.hold_ns, presses_); !err.empty()) return f + ": " + err;
    }
    if (settings.low_bits > 0xFF) return "--status-low takes bits 0-7 only";
    seen_.assign(presses_.size(), false);
    indexed_ = SIZE_MAX;
    edges_ = false;
    for (const char *name : {"GetRemoteKeysPressed", "GetRemoteKeysReleased"}) {
        edges_ |= sim_.on_routine(name, [this] { edge_caller_ = sim_.lr(); });
    }
    return "";
}

uint32_t Keys::mask_at(uint64_t t_ns) const
{
    uint32_t mask = 0;
    for (const Press &p : presses_) {
        if (t_ns >= p.at_ns && t_ns < p.until_ns) mask |= p.mask;
    }
    return mask;
}

void Keys::reindex()
{
    order_.resize(presses_.size());
    for (size_t i = 0; i < order_.size(); i++) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(),
                     [this](size_t a, size_t b) { return presses_[a].at_ns < presses_[b].at_ns; });
    seen_.resize(presses_.size(), false);
    next_ = 0;
    down_ = {};
    for (uint32_t &n : bit_counts_) n = 0;
    indexed_ = presses_.size();
}

uint32_t Keys::read(uint64_t t_ns)
{
    if (indexed_ != presses_.size() || t_ns < last_read_) reindex();
    last_read_ = t_ns;
    auto count = [this](uint32_t mask, int step) {
        for (int b = 0; b < kKeyCount; b++) {
            if (mask >> b & 1) bit_counts_[b] += uint32_t(step);
        }
    };
    for (; next_ < order_.size() && presses_[order_[next_]].at_ns <= t_ns; next_++) {
        size_t i = order_[next_];
        if (presses_[i].until_ns <= t_ns) { // over before this read: never seen
            if (edges_ && !seen_[i]) missed_.push_back(i);
            continue;
        }
        down_.emplace(presses_[i].until_ns, i);
        count(presses_[i].mask, 1);
        seen_[i] = true;
    }
    while (!down_.empty() && down_.top().first <= t_ns) {
        count(presses_[down_.top().second].mask, -1);
        down_.pop();
    }
    uint32_t mask = 0;
    for (int b = 0; b < kKeyCount; b++) mask |= uint32_t(bit_counts_[b] != 0) << b;
    return mask;
}

void Keys::press(uint64_t t_ns, uint32_t mask, uint64_t length_ns)
{
    presses_.push_back({t_ns, length_ns > UINT64_MAX - t_ns ? UINT64_MAX : t_ns + length_ns, mask});
    seen_.push_back(false);
}

void Keys::down(uint64_t t_ns, uint32_t mask) { press(t_ns, mask, UINT64_MAX); }

void Keys::up(uint64_t t_ns, uint32_t mask)
{
    // Ends the released keys of every press still down at t; the other
    // keys of such a press stay down as they were.
    size_t n = presses_.size();
    for (size_t i = 0; i < n; i++) {
        Press p = presses_[i];
        if (!(p.mask & mask) || t_ns < p.at_ns || t_ns >= p.until_ns) continue;
        presses_[i].until_ns = t_ns;
        if (p.mask & ~mask) {
            presses_.push_back({t_ns, p.until_ns, p.mask & ~mask});
            seen_.push_back(seen_[i]);
        }
    }
    indexed_ = SIZE_MAX; // presses changed in place: sweep afresh
}

void Keys::summarize(Summary &out) const
{
    if (presses_.empty()) return;
    size_t seen = 0;
    for (bool s : seen_) seen += s;
    out.add("keys", std::to_string(presses_.size()) + " presses scripted, " + std::to_string(seen) +
                        " seen by the image (" + grouped(reads_) + " reads of the status word)");
}

void Keys::save(StateWriter &w) const
{
    w.u64(presses_.size());
    for (size_t i = 0; i < presses_.size(); i++) {
        w.u64(presses_[i].at_ns);
        w.u64(presses_[i].until_ns);
        w.u32(presses_[i].mask);
        w.flag(seen_[i]);
    }
    w.u64(last_read_);
    w.u32(last_reported_);
    w.u64(reads_);
    w.u64(missed_.size());
    for (size_t i : missed_) w.u64(i);
    w.u32(edge_caller_);
    // The sweep as it stands: built afresh it would see old presses again.
    w.u64(order_.size());
    for (size_t i : order_) w.u64(i);
    w.u64(next_);
    w.u64(indexed_);
    auto down = down_;
    w.u64(down.size());
    for (; !down.empty(); down.pop()) {
        w.u64(down.top().first);
        w.u64(down.top().second);
    }
    for (uint32_t n : bit_counts_) w.u32(n);
}

void Keys::load(StateReader &r)
{
    presses_.clear();
    seen_.clear();
    for (uint64_t n = r.count(21); n > 0; n--) {
        Press p;
        p.at_ns = r.u64();
        p.until_ns = r.u64();
        p.mask = r.u32();
        presses_.push_back(p);
        seen_.push_back(r.flag());
    }
    last_read_ = r.u64();
    last_reported_ = r.u32();
    reads_ = r.u64();
    missed_.clear();
    for (uint64_t n = r.count(8); n > 0; n--) missed_.push_back(size_t(r.u64()));
    edge_caller_ = r.u32();
    order_.clear();
    for (uint64_t n = r.count(8); n > 0; n--) order_.push_back(size_t(r.u64()));
    next_ = size_t(r.u64());
    indexed_ = size_t(r.u64());
    down_ = {};
    for (uint64_t n = r.count(16); n > 0; n--) {
        uint64_t until = r.u64();
        down_.emplace(until, size_t(r.u64()));
    }
    for (uint32_t &n : bit_counts_) n = r.u32();
    for (size_t i : order_) {
        if (i >= presses_.size()) r.fail();
    }
}

} // namespace robosim
