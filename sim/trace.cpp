#include "sim/trace.h"

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace robosim {

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string seconds_text(uint64_t ns)
{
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
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

Trace::Line::Line(Trace *trace, std::string_view kind) : trace_(trace)
{
    if (!trace_) return;
    t_ns_ = trace_->now_ ? trace_->now_() : 0;
    kind_ = kind;
    text_ = "{\"t\":" + seconds_text(t_ns_) + ",\"kind\":" + json_string(kind);
}

Trace::Line::Line(Line &&other) noexcept
    : trace_(other.trace_), t_ns_(other.t_ns_), kind_(std::move(other.kind_)), text_(std::move(other.text_))
{
    other.trace_ = nullptr;
}

Trace::Line::~Line()
{
    if (trace_) trace_->write(t_ns_, kind_, text_ + "}");
}

Trace::Line &Trace::Line::key(std::string_view k)
{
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
    if (trace_) key(k).text_ += json;
    return *this;
}

std::string Trace::open(const std::string &path)
{
    close();
    if (path == "-") {
        out_ = &std::cout;
        return "";
    }
    file_.open(path, std::ios::out | std::ios::trunc);
    if (!file_) return "cannot write the trace file " + path;
    out_ = &file_;
    return "";
}

void Trace::close()
{
    if (out_) out_->flush();
    if (file_.is_open()) file_.close();
    out_ = nullptr;
}

void Trace::subscribe(Subscriber fn, Wants wants)
{
    if (!wants) takes_all_++;
    subscribers_.emplace_back(std::move(fn), std::move(wants));
    asked_.clear();
    asked_wanted_ = false;
}

bool Trace::wanted(std::string_view kind) const
{
    if (out_ || takes_all_) return true;
    if (subscribers_.empty()) return false;
    if (kind == asked_) return asked_wanted_;
    asked_ = kind;
    asked_wanted_ = false;
    for (const auto &s : subscribers_) asked_wanted_ = asked_wanted_ || s.second(kind);
    return asked_wanted_;
}

void Trace::write(uint64_t t_ns, std::string_view kind, const std::string &line)
{
    if (out_) *out_ << line << '\n';
    for (auto &[fn, wants] : subscribers_) {
        if (!wants || wants(kind)) fn(t_ns, kind, line);
    }
}

void Summary::print(std::ostream &out) const
{
    for (const auto &[label, text] : lines_) {
        out << "  " << std::left << std::setw(14) << label << text << "\n";
    }
}

} // namespace robosim
