#include "sim/core/events.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace robosim::events {

namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not one.
size_t utf8_length(const std::string &s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
    }
    return n;
}

// Texts the guest wrote may hold bytes that are not UTF-8; they read as
// '?' rather than failing, so one odd string never hides the rest.
nlohmann::json parse(const std::string &line)
{
    std::string clean;
    for (size_t i = 0; i < line.size();) {
        const size_t n = utf8_length(line, i);
        if (n) clean.append(line, i, n), i += n;
        else clean += '?', i++;
    }
    return nlohmann::json::parse(clean, nullptr, false);
}

bool holds(const nlohmann::json &v, Type t)
{
    switch (t) {
    case Type::Int: return v.is_number_integer();
    case Type::Real: return v.is_number();
    case Type::Hex:
    case Type::Text: return v.is_string();
    case Type::Flag: return v.is_boolean();
    case Type::Texts:
        return v.is_array() && std::all_of(v.begin(), v.end(), [](const auto &x) { return x.is_string(); });
    case Type::Object: return v.is_object();
    }
    return false;
}

[[noreturn]] void fault(std::string_view kind, std::string_view field, const char *why, const std::string &line)
{
    std::fprintf(stderr, "robosim: internal error: the field \"%.*s\" of a \"%.*s\" event %s: %s\n", int(field.size()),
                 field.data(), int(kind.size()), kind.data(), why, line.c_str());
    std::abort();
}

std::vector<const Listener *> &registry()
{
    static std::vector<const Listener *> all;
    return all;
}

} // namespace

const Kind *find(std::string_view kind)
{
    for (const Kind &k : kCatalogue) {
        if (k.name == kind) return &k;
    }
    return nullptr;
}

Listener::Listener(std::string_view name, std::vector<Reads> reads, Scope scope)
    : name_(name), reads_(std::move(reads)), scope_(scope)
{
    registry().push_back(this);
}

Listener::~Listener() { std::erase(registry(), this); }

const std::vector<const Listener *> &listeners() { return registry(); }

const Reads *Listener::reads_of(std::string_view kind) const
{
    for (const Reads &r : reads_) {
        if (r.kind == kind) return &r;
    }
    return nullptr;
}

bool Listener::wants(std::string_view kind) const { return scope_ == All || reads_of(kind); }

Event Listener::read(std::string_view kind, const std::string &line) const { return Event(*this, kind, line); }

struct Event::Parsed {
    nlohmann::json line;
    const nlohmann::json *field = nullptr; // the one read last
};

Event::Event(const Listener &by, std::string_view kind, const std::string &line) : by_(by), kind_(kind), line_(line) {}
Event::Event(Event &&) noexcept = default;
Event::~Event() = default;

int64_t Event::integer(std::string_view kind, const Field &f) const { return value(kind, f).field->get<int64_t>(); }
bool Event::flag(std::string_view kind, const Field &f) const { return value(kind, f).field->get<bool>(); }
std::string Event::text(std::string_view kind, const Field &f) const
{
    return value(kind, f).field->get<std::string>();
}
std::vector<std::string> Event::texts(std::string_view kind, const Field &f) const
{
    return value(kind, f).field->get<std::vector<std::string>>();
}

const Event::Parsed &Event::value(std::string_view kind, const Field &f) const
{
    if (kind != kind_) fault(kind, f.name, "was read from another kind of event", line_);
    const Reads *declared = by_.reads_of(kind);
    if (!declared || std::none_of(declared->fields.begin(), declared->fields.end(),
                                  [&](const Field &d) { return d.name == f.name; })) {
        fault(kind, f.name, "is read but its listener does not declare it", line_);
    }
    if (!parsed_) parsed_ = std::make_unique<Parsed>(Parsed{parse(line_)});
    const std::string name(f.name);
    const nlohmann::json &j = parsed_->line;
    if (!j.is_object() || !j.contains(name)) fault(kind, f.name, "is missing", line_);
    parsed_->field = &j.at(name);
    if (!holds(*parsed_->field, f.type)) fault(kind, f.name, "is not of its type", line_);
    return *parsed_;
}

} // namespace robosim::events
