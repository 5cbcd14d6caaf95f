// The run's record: JSON lines on request (every service call, device
// events, warnings), and the short human summary at the end.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace robosim {

// A JSON string literal, quotes included. Bytes below 0x20 and the two
// special characters are escaped; the text is expected to be UTF-8.
std::string json_string(std::string_view text);
// Integer nanoseconds as seconds with nine decimals, exactly: 1.000000123.
std::string seconds_text(uint64_t ns);

class Trace {
public:
    // One JSON object, written as one line when it goes out of scope:
    //   sim.trace().event("motor").num("left", 5).num("right", -5);
    // Costs nothing when the trace is off.
    class Line {
    public:
        Line(Trace *trace, std::string_view kind);
        Line(Line &&other) noexcept;
        Line(const Line &) = delete;
        Line &operator=(const Line &) = delete;
        ~Line();
        Line &num(std::string_view key, int64_t v);
        Line &unum(std::string_view key, uint64_t v);
        Line &hex(std::string_view key, uint32_t v);   // "0x0000ABCD", for addresses and masks
        Line &str(std::string_view key, std::string_view v);
        Line &flag(std::string_view key, bool v);
        Line &raw(std::string_view key, std::string_view json); // an already encoded JSON value

    private:
        Line &key(std::string_view k);
        Trace *trace_;
        uint64_t t_ns_ = 0;
        std::string kind_;
        std::string text_;
    };

    // path "-" writes to standard output. Returns "" or an error.
    std::string open(const std::string &path);
    void close();
    // Lines are built when a file is written or someone listens.
    bool enabled() const { return out_ != nullptr || !subscribers_.empty(); }
    // The same for one kind: a file is written or a subscriber takes it.
    bool wanted(std::string_view kind) const;
    void set_clock(std::function<uint64_t()> now_ns) { now_ = std::move(now_ns); }

    Line event(std::string_view kind) { return Line(wanted(kind) ? this : nullptr, kind); }

    // Receives every event on the run thread, whether or not a file is
    // written: its virtual time, its kind and its whole JSON line. With
    // `wants`, only the kinds it accepts (lines nobody takes are not built).
    using Subscriber = std::function<void(uint64_t t_ns, std::string_view kind, const std::string &line)>;
    using Wants = std::function<bool(std::string_view kind)>;
    void subscribe(Subscriber fn, Wants wants = {});

private:
    friend class Line;
    void write(uint64_t t_ns, std::string_view kind, const std::string &line);
    std::function<uint64_t()> now_;
    std::vector<std::pair<Subscriber, Wants>> subscribers_;
    size_t takes_all_ = 0; // subscribers without `wants`
    // The last kind asked about: services ask for theirs at every call.
    mutable std::string asked_;
    mutable bool asked_wanted_ = false;
    std::ofstream file_;
    std::ostream *out_ = nullptr;
};

// Labelled lines of the end-of-run summary; each device adds its own.
class Summary {
public:
    void add(std::string label, std::string text) { lines_.emplace_back(std::move(label), std::move(text)); }
    void print(std::ostream &out) const;
    const std::vector<std::pair<std::string, std::string>> &lines() const { return lines_; }

private:
    std::vector<std::pair<std::string, std::string>> lines_;
};

// 12345678 -> "12,345,678"
std::string grouped(uint64_t n);

} // namespace robosim
