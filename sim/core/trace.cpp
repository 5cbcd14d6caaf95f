/*
 * Turns run events into JSON text and writes them to a file, collapsing repeats and stopping at a
 * byte limit. A Line gathers its text while alive, and its destructor passes it to write(), which
 * serves the subscribers and then write_file(). There a kept line is held until a different one
 * arrives or the trace closes; flush_held() then sends it to put(), which counts bytes and lines.
 * File settings must be set before open(), which sizes the word flags from them and resets the
 * counts, so load() has to come after open().
 */
#include "sim/core/trace.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace robosim {

namespace {

// Length of the well-formed UTF-8 sequence at p (1 to 4), or 0 when the
// bytes there are not one; *cp gets its code point.
size_t utf8_sequence(const unsigned char *p, size_t n, uint32_t *cp)
{
    // Reads p[0] unconditionally, so n must be at least 1; both callers loop only while bytes
    // remain.
    const unsigned c = p[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    size_t len;
    unsigned lo = 0x80, hi = 0xBF; // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // Below these bounds the code point would have fitted a shorter sequence: E0 80 80 would
        // be an overlong U+0000. F4 is capped so that nothing exceeds U+10FFFF.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F; // U+D800..U+DFFF are no characters
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // Stray continuation bytes (80 to BF), C0 and C1, which could only start overlong forms,
        // and F5 upwards.
        return 0;
    }
    // The length test comes first, so p[1] is not read past the end when a sequence is cut short.
    if (n < len || p[1] < lo || p[1] > hi) return 0;
    // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
    // starts with 2, and six bits from each later byte make it U+20AC.
    uint32_t v = c & (0x7F >> len);
    for (size_t i = 1; i < len; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        v = v << 6 | (p[i] & 0x3F);
    }
    *cp = v;
    return len;
}

void append_hex_escape(std::string &out, const char *format, unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, format, v);
    out += buf;
}

} // namespace

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        size_t len = utf8_sequence(p + i, text.size() - i, &cp);
        if (len == 0) {
            out += "\\ufffd";
            i++;
            continue;
        }
        switch (cp) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (cp < 0x20 || cp == 0x7F) append_hex_escape(out, "\\u%04x", cp);
            else out.append(text.data() + i, len);
        }
        i += len;
    }
    return out + "\"";
}

std::string terminal_text(std::string_view text)
{
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        size_t len = utf8_sequence(p + i, text.size() - i, &cp);
        if (len == 0 || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
            // Escapes each byte of the sequence, not the code point: U+009B is stored as C2 9B and
            // shows as \xc2\x9b. A malformed byte has len 0 and is taken as one byte, which also
            // keeps the loop moving.
            for (size_t k = 0; k < std::max<size_t>(len, 1); k++) append_hex_escape(out, "\\x%02x", p[i + k]);
            i += std::max<size_t>(len, 1);
            continue;
        }
        out.append(text.data() + i, len);
        i += len;
    }
    return out;
}

std::string seconds_text(uint64_t ns)
{
    // Integer division keeps every nanosecond, where a double would round large times. The largest
    // uint64_t needs 11 digits, the point and 9 more, well within the buffer.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu.%09llu", static_cast<unsigned long long>(ns / 1000000000ull),
                  static_cast<unsigned long long>(ns % 1000000000ull));
    return buf;
}

std::string grouped(uint64_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); i++) {
        // A comma goes in where the digits left are a multiple of three: for 12345678 before index
        // 2 (six left) and index 5 (three left). Testing i keeps 123456 from starting with one.
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

Trace::Line::Line(Trace *trace, std::string_view kind) : trace_(trace)
{
    // A null trace makes the line inert: the setters skip their work and the destructor writes
    // nothing.
    if (!trace_) return;
    // The time is taken when the line is begun, not when it is written. The object stays open,
    // without its closing brace, until the destructor.
    t_ns_ = trace_->now_ ? trace_->now_() : 0;
    kind_ = kind;
    text_ = "{\"t\":" + seconds_text(t_ns_) + ",\"kind\":" + json_string(kind);
}

Trace::Line::Line(Line &&other) noexcept
    : trace_(other.trace_), t_ns_(other.t_ns_), kind_(std::move(other.kind_)), text_(std::move(other.text_)),
      fields_(std::move(other.fields_))
{
    // Disarms the source, whose destructor would otherwise write the event a second time.
    other.trace_ = nullptr;
}

Trace::Line::~Line()
{
    if (trace_) trace_->write(t_ns_, kind_, text_ + "}", std::move(fields_));
}

Trace::Line &Trace::Line::fields(std::string fields)
{
    if (trace_) fields_ = std::move(fields);
    return *this;
}

Trace::Line &Trace::Line::key(std::string_view k)
{
    // The comma needs no first-field case because the constructor has already put "t" and "kind"
    // in. There is no trace_ check here; the callers make it.
    text_ += ',';
    text_ += json_string(k);
    text_ += ':';
    return *this;
}

Trace::Line &Trace::Line::num(std::string_view k, int64_t v)
{
    if (trace_) key(k).text_ += std::to_string(v);
    return *this;
}

Trace::Line &Trace::Line::unum(std::string_view k, uint64_t v)
{
    if (trace_) key(k).text_ += std::to_string(v);
    return *this;
}

Trace::Line &Trace::Line::hex(std::string_view k, uint32_t v)
{
    if (trace_) {
        char buf[16];
        // Quoted because JSON has no hexadecimal numbers.
        std::snprintf(buf, sizeof buf, "\"0x%08X\"", v);
        key(k).text_ += buf;
    }
    return *this;
}

Trace::Line &Trace::Line::str(std::string_view k, std::string_view v)
{
    if (trace_) key(k).text_ += json_string(v);
    return *this;
}

Trace::Line &Trace::Line::flag(std::string_view k, bool v)
{
    if (trace_) key(k).text_ += v ? "true" : "false";
    return *this;
}

Trace::Line &Trace::Line::raw(std::string_view k, std::string_view json)
{
    // Appended as it is, so the caller must pass one complete JSON value or the whole line becomes
    // invalid.
    if (trace_) key(k).text_ += json;
    return *this;
}

std::string Trace::open(const std::string &path)
{
    // Finishes an earlier trace first, while its path, error and counts are still in place for the
    // flush.
    close();
    error_.clear();
    stats_ = {};
    matched_.assign(file_settings_.only.size(), false);
    path_ = path == "-" ? "standard output" : path;
    if (path == "-") {
        // own_file_ stays false, so close() flushes standard output but leaves it open, and load()
        // does not truncate it.
        out_ = stdout;
        return "";
    }
    out_ = std::fopen(path.c_str(), "w");
    if (!out_) return "cannot write the trace file " + path + ": " + std::strerror(errno);
    own_file_ = true;
    return "";
}

std::string Trace::close()
{
    if (!out_) return error_;
    // The held run exists only in memory, so it must go out before the final flush. Of several
    // failures the first reason is kept.
    flush_held();
    if (std::fflush(out_) != 0 && error_.empty()) error_ = std::strerror(errno);
    if (own_file_ && std::fclose(out_) != 0 && error_.empty()) error_ = std::strerror(errno);
    out_ = nullptr;
    own_file_ = false;
    if (!error_.empty() && error_.find(path_) == std::string::npos) {
        error_ = "the trace " + path_ + " could not be written in full: " + error_;
    }
    return error_;
}

void Trace::subscribe(Subscriber fn, Wants wants)
{
    if (!wants) takes_all_++;
    subscribers_.emplace_back(std::move(fn), std::move(wants));
    // A new subscriber can change the answer for a remembered kind, so both memos are dropped.
    asked_line_ = asked_repeat_ = Asked();
}

bool Trace::taken(std::string_view kind, Asked &memo) const
{
    if (takes_all_) return true;
    if (subscribers_.empty()) return false;
    if (kind == memo.kind) return memo.taken;
    memo.kind = kind;
    memo.taken = false;
    // With takes_all_ at zero every subscriber has a `wants`, so calling it is valid.
    for (const auto &s : subscribers_) memo.taken = memo.taken || s.second(kind);
    return memo.taken;
}

bool Trace::subscribed(std::string_view kind) { return taken(kind, asked_repeat_); }

bool Trace::wanted(std::string_view kind) const { return out_ || taken(kind, asked_line_); }

namespace {

// The value of "key":"..." in a line of ours, or "" (values need no unescaping here).
std::string_view field(std::string_view line, std::string_view key)
{
    // Quotes inside text values are escaped by json_string(), so a value holding "key":" cannot
    // pass for the field itself.
    std::string k = "\"" + std::string(key) + "\":\"";
    size_t at = line.find(k);
    if (at == std::string_view::npos) return {};
    at += k.size();
    size_t end = line.find('"', at);
    return end == std::string_view::npos ? std::string_view() : line.substr(at, end - at);
}

} // namespace

bool Trace::kept(std::string_view kind, std::string_view line)
{
    const auto &only = file_settings_.only;
    if (only.empty()) return true;
    using events::Service;
    std::string_view service = kind == Service::name ? field(line, Service::service.name) : std::string_view();
    bool keep = false;
    // No early exit on a match: each word that fits must be marked, or unmatched() would report it
    // wrongly. Service ZOPI_Sleep is matched by "service", "ZOPI_Sleep" and "Sleep" alike.
    for (size_t i = 0; i < only.size(); i++) {
        const std::string &w = only[i];
        bool m = w == kind || (!service.empty() && (w == service || "ZOPI_" + w == service));
        if (m) matched_[i] = true;
        keep = keep || m;
    }
    return keep;
}

std::vector<std::string> Trace::unmatched() const
{
    std::vector<std::string> out;
    for (size_t i = 0; i < matched_.size(); i++) {
        if (!matched_[i]) out.push_back(file_settings_.only[i]);
    }
    return out;
}

// Subscribers see every event; the file what it keeps.
void Trace::write(uint64_t t_ns, std::string_view kind, const std::string &line, std::string fields)
{
    // A callback must not call subscribe(), since growing the vector would invalidate this loop.
    for (auto &[fn, wants] : subscribers_) {
        if (!wants || wants(kind)) fn(t_ns, kind, line);
    }
    write_file(t_ns, kind, line, std::move(fields));
}

// The same fields make the same line but for its time, so the held run
// grows as it would have after comparing the text.
bool Trace::repeat(std::string_view kind, std::string_view fields)
{
    // Empty fields mean the caller told nothing, so they never count as equal. The held line has
    // already passed kept(), which is why that check is not repeated here.
    if (!out_ || !held_count_ || fields.empty() || fields != held_fields_ || kind != held_kind_) return false;
    // A subscriber needs the text of each event, even one the file would collapse.
    if (subscribed(kind)) return false;
    stats_.events++;
    held_count_++;
    held_last_ns_ = now_ ? now_() : 0;
    return true;
}

// Every line our events make starts {"t":SECONDS,"kind":...
void Trace::write_file(uint64_t t_ns, std::string_view kind, const std::string &line, std::string fields)
{
    if (!out_ || stats_.stopped) return;
    if (!kept(kind, line)) return;
    // The time contains no comma, so the first one ends it: {"t":1.000000000,"kind":"radio"}
    // leaves ,"kind":"radio"} to compare.
    size_t comma = line.find(',');
    std::string_view body = std::string_view(line).substr(comma);
    stats_.events++;
    if (held_count_ && body == held_body_) {
        held_count_++;
        held_last_ns_ = t_ns;
        return;
    }
    // The old run has to be written before held_ is overwritten, which also keeps the file in
    // event order.
    flush_held();
    held_ = line;
    held_body_ = body;
    held_last_ns_ = t_ns;
    held_count_ = 1;
    held_kind_ = kind;
    held_fields_ = std::move(fields);
}

void Trace::flush_held()
{
    if (!held_count_) return;
    std::string line = std::move(held_);
    if (held_count_ > 1) {
        // Reopens the object by dropping its closing brace; three equal events end in
        // ,"count":3,"t_last":2.500000000}. A single event goes out unchanged.
        line.pop_back();
        line += ",\"count\":" + std::to_string(held_count_) + ",\"t_last\":" + seconds_text(held_last_ns_) + "}";
    }
    held_count_ = 0;
    held_.clear();
    held_body_.clear();
    held_fields_.clear();
    put(line);
}

void Trace::put(const std::string &line)
{
    const uint64_t limit = file_settings_.limit;
    if (stats_.stopped) return;
    // The added 1 is the newline. With a limit of 100 and 80 bytes written, a line of 19
    // characters still fits and one of 20 stops the trace. The closing notice is written beyond
    // the limit.
    if (limit && stats_.bytes + line.size() + 1 > limit) {
        stats_.stopped = true;
        stats_.stopped_ns = now_ ? now_() : 0;
        using events::TraceStopped;
        std::string last = "{\"t\":" + seconds_text(stats_.stopped_ns) + ",\"kind\":" + json_string(TraceStopped::name) +
                           "," + json_string(TraceStopped::limit.name) + ":" + std::to_string(limit) + "," +
                           json_string(TraceStopped::message.name) + ":\"the trace reached its limit of " +
                           std::to_string(limit) + " bytes (--trace-limit); later events are not written\"}\n";
        std::fwrite(last.data(), 1, last.size(), out_);
        stats_.bytes += last.size();
        stats_.lines++;
        return;
    }
    if ((std::fwrite(line.data(), 1, line.size(), out_) != line.size() || std::fputc('\n', out_) == EOF) &&
        error_.empty()) {
        error_ = std::strerror(errno);
    }
    stats_.bytes += line.size() + 1;
    stats_.lines++;
}

void Trace::summarize(Summary &out) const
{
    // No path means open() was never called. Lines are counted when written but events on arrival,
    // so a run still held is missing from the line count until close().
    if (path_.empty()) return;
    std::string t = path_ + ": " + grouped(stats_.lines) + " lines for " + grouped(stats_.events) + " events";
    if (stats_.stopped) {
        t += "; stopped at " + seconds_text(stats_.stopped_ns) + " s, its limit of " + grouped(file_settings_.limit) +
             " bytes reached";
    }
    out.add("trace", t);
    // The empty label lines these up beneath the trace entry.
    for (const std::string &w : unmatched()) out.add("", "--trace-only " + w + " matched no event");
}

void Summary::print(std::ostream &out) const
{
    for (const auto &[label, text] : lines_) {
        // The width applies to one output only, so it is set again for each label.
        out << "  " << std::left << std::setw(14) << label << terminal_text(text) << "\n";
    }
}

void Trace::save(StateWriter &w) const
{
    // load() reads these values back in exactly this order, so a change here needs the same change
    // there.
    w.str(held_);
    w.str(held_body_);
    w.u64(held_last_ns_);
    w.u64(held_count_);
    w.u64(stats_.lines);
    w.u64(stats_.events);
    w.u64(stats_.bytes);
    w.flag(stats_.stopped);
    w.u64(stats_.stopped_ns);
    w.u64(matched_.size());
    for (bool m : matched_) w.flag(m);
}

void Trace::load(StateReader &r)
{
    held_ = r.str();
    held_body_ = r.str();
    held_last_ns_ = r.u64();
    held_count_ = r.u64();
    // The fields name this process's service table: the next call compares text.
    held_kind_.clear();
    held_fields_.clear();
    FileStats s;
    s.lines = r.u64();
    s.events = r.u64();
    s.bytes = r.u64();
    s.stopped = r.flag();
    s.stopped_ns = r.u64();
    std::vector<bool> matched;
    // The flags are read even if their number no longer fits, to leave the reader at the right
    // place for whatever follows. They are adopted only when the word count agrees.
    for (uint64_t n = r.count(1); n > 0; n--) matched.push_back(r.flag());
    if (matched.size() == matched_.size()) matched_ = matched;
    if (out_ && own_file_) {
        // Rewound: cut back to that moment. Resumed: what the start wrote
        // goes; the file holds the run from that moment on.
        std::fflush(out_);
        // The flush above keeps buffered lines from landing after the cut. The seek below is
        // needed because truncating does not move the write position; writing at the old offset
        // would leave a gap of zero bytes.
        if (ftruncate(fileno(out_), r.rewinding() ? off_t(s.bytes) : 0) != 0 && error_.empty()) {
            error_ = std::strerror(errno);
        }
        std::fseek(out_, 0, SEEK_END);
    }
    // The saved totals carry on after a resume too, so the limit also counts bytes written before
    // the save.
    stats_ = s;
}

} // namespace robosim
