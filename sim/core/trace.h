// The run's record: JSON lines on request (every service call, device
// events, warnings), and the short human summary at the end.
//
// What the file gets: a run of identical events (everything but the time
// the same) is one line with "count" and "t_last" added; --trace-only keeps
// the kinds asked for; past --trace-limit bytes one last line says the
// trace stopped. Every line is valid JSON and UTF-8 whatever the guest
// handed over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "sim/core/events.h"
#include "sim/core/state.h"

namespace robosim {

// A JSON string literal, quotes included. Bytes below 0x20, 0x7F and the
// two special characters are escaped; a byte that is not part of a
// well-formed UTF-8 sequence (a lone surrogate's encoding among them)
// becomes U+FFFD, so the line is always valid UTF-8.
std::string json_string(std::string_view text);
// Text for a terminal: control characters (C0, DEL and C1) and bytes that
// are not well-formed UTF-8 are written as \xNN, so guest text cannot move
// the cursor or change colours.
std::string terminal_text(std::string_view text);
// Integer nanoseconds as seconds with nine decimals, exactly: 1.000000123.
std::string seconds_text(uint64_t ns);

class Trace {
public:
    // One JSON object, written as one line when it goes out of scope;
    // built through a Typed line of its kind (below). Costs nothing when
    // the trace is off.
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
        // The caller's own fields the line was built from (see repeat()).
        Line &fields(std::string fields);

    private:
        Line &key(std::string_view k);
        Trace *trace_;
        uint64_t t_ns_ = 0;
        std::string kind_;
        std::string text_;
        std::string fields_;
    };

    // Counts an event into the run of identical lines held for the file
    // when its fields (any bytes the caller makes from everything its line
    // shows but the time) are those the held line was built from: then no
    // text is built. False when the line must be built (another line is
    // held, or a subscriber takes the kind).
    bool repeat(std::string_view kind, std::string_view fields);

    // What the file keeps. A word of `only` names an event kind
    // ("service", "radio", "warning", ...) or a service (ZOPI_Sleep, or
    // Sleep); empty keeps everything. `limit` is in bytes, 0 for none.
    static constexpr uint64_t kDefaultLimit = 256ull << 20;
    struct FileSettings {
        std::vector<std::string> only;
        uint64_t limit = kDefaultLimit;
    };
    void set_file_settings(FileSettings s) { file_settings_ = std::move(s); }

    // path "-" writes to standard output. Returns "" or an error.
    std::string open(const std::string &path);
    // Writes what is held back and closes the file. Returns "" or why the
    // trace could not be written in full (a full disk, ...); so does error()
    // afterwards.
    std::string close();
    const std::string &error() const { return error_; }
    // Lines are built when a file is written or someone listens.
    bool enabled() const { return out_ != nullptr || !subscribers_.empty(); }
    // The same for one kind: a file is written or a subscriber takes it.
    bool wanted(std::string_view kind) const;
    void set_clock(std::function<uint64_t()> now_ns) { now_ = std::move(now_ns); }

    // A line of a kind of the catalogue (sim/core/events.h): only its own
    // fields, each of its type.
    template <class K> class Typed;
    template <class K> Typed<K> event();

    // Receives every event on the run thread, whether or not a file is
    // written, before the file's choice of kinds and its collapsing: its
    // virtual time, its kind and its whole JSON line. With `wants`, only
    // the kinds it accepts (lines nobody takes are not built).
    using Subscriber = std::function<void(uint64_t t_ns, std::string_view kind, const std::string &line)>;
    using Wants = std::function<bool(std::string_view kind)>;
    void subscribe(Subscriber fn, Wants wants = {});

    // Lines written to the file, events they stand for, bytes, and whether
    // the limit stopped it (at stopped_ns); words of `only` that matched nothing.
    struct FileStats {
        uint64_t lines = 0, events = 0, bytes = 0;
        bool stopped = false;
        uint64_t stopped_ns = 0;
    };
    const FileStats &file_stats() const { return stats_; }
    std::vector<std::string> unmatched() const;
    void summarize(class Summary &out) const;

    // What the file holds so far and the run of lines held back. Rewound,
    // the file is cut back to that moment (when it is a file); resumed, a
    // new file goes on from there.
    void save(StateWriter &w) const;
    void load(StateReader &r);

private:
    friend class Line;
    Line event(std::string_view kind) { return Line(wanted(kind) ? this : nullptr, kind); }
    void write(uint64_t t_ns, std::string_view kind, const std::string &line, std::string fields = {});
    void write_file(uint64_t t_ns, std::string_view kind, const std::string &line, std::string fields);
    bool kept(std::string_view kind, std::string_view line);
    bool subscribed(std::string_view kind);
    void put(const std::string &line);
    void flush_held();
    std::function<uint64_t()> now_;
    std::vector<std::pair<Subscriber, Wants>> subscribers_;
    size_t takes_all_ = 0; // subscribers without `wants`
    // Whether a subscriber takes a kind, remembered for the last kind asked:
    // services ask for theirs at every call, once for the line (wanted())
    // and once for the repeat check (subscribed()), each with its own memo.
    struct Asked {
        std::string kind;
        bool taken = false;
    };
    bool taken(std::string_view kind, Asked &memo) const;
    mutable Asked asked_line_, asked_repeat_;
    FileSettings file_settings_;
    std::vector<bool> matched_; // per word of `only`
    std::FILE *out_ = nullptr;
    bool own_file_ = false;
    std::string path_, error_;
    // The run being collapsed: its first line, the part after the time, its count and last time.
    std::string held_, held_body_;
    uint64_t held_last_ns_ = 0;
    std::string held_kind_, held_fields_; // the fields it was built from ("" if not told)
    uint64_t held_count_ = 0;
    FileStats stats_;
};

template <class K> class Trace::Typed {
    template <events::Type T> using F = events::F<K, T>;

public:
    explicit Typed(Line line) : line_(std::move(line)) {}
    template <class V, std::enable_if_t<std::is_integral_v<V> && !std::is_same_v<V, bool>, int> = 0>
    Typed &set(F<events::Type::Int> f, V v)
    {
        if constexpr (std::is_signed_v<V>) line_.num(f.name, v);
        else line_.unum(f.name, v);
        return *this;
    }
    Typed &set(F<events::Type::Hex> f, uint32_t v) { return line_.hex(f.name, v), *this; }
    Typed &set(F<events::Type::Text> f, std::string_view v) { return line_.str(f.name, v), *this; }
    Typed &set(F<events::Type::Flag> f, bool v) { return line_.flag(f.name, v), *this; }
    // A number already in its fixed format; an object already encoded.
    Typed &set(F<events::Type::Real> f, std::string_view number) { return line_.raw(f.name, number), *this; }
    Typed &set(F<events::Type::Object> f, std::string_view json) { return line_.raw(f.name, json), *this; }
    Typed &set(F<events::Type::Texts> f, const std::vector<std::string> &texts)
    {
        std::string list = "[";
        for (const std::string &t : texts) list += (list.size() > 1 ? "," : "") + json_string(t);
        return line_.raw(f.name, list + "]"), *this;
    }
    Typed &fields(std::string fields) { return line_.fields(std::move(fields)), *this; }

private:
    Line line_;
};

template <class K> Trace::Typed<K> Trace::event() { return Typed<K>(event(K::name)); }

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
