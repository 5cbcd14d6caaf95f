#include "sim/front/gdb_packet.h"

namespace robosim::gdb {

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char kDigits[] = "0123456789abcdef";

} // namespace

void Reader::feed(std::string_view bytes, std::vector<Event> &out)
{
    for (char c : bytes) {
        switch (state_) {
        case State::Idle:
            if (c == '$') {
                state_ = State::Body;
                body_.clear();
                overflow_ = false;
            } else if (c == '+') {
                out.push_back({Event::Ack, {}});
            } else if (c == '-') {
                out.push_back({Event::Nack, {}});
            } else if (c == '\x03') {
                out.push_back({Event::Interrupt, {}});
            }
            break;
        case State::Body:
            if (c == '#') {
                state_ = State::Check1;
            } else if (c == '$') { // a new packet starts: the broken one is dropped
                out.push_back({Event::Bad, {}});
                body_.clear();
                overflow_ = false;
            } else if (body_.size() < max_) {
                body_.push_back(c);
            } else {
                overflow_ = true;
            }
            break;
        case State::Check1: {
            int d = hex_digit(c);
            check_ = d < 0 ? -1 : d << 4;
            state_ = State::Check2;
            break;
        }
        case State::Check2: {
            int d = hex_digit(c);
            state_ = State::Idle;
            unsigned sum = 0;
            for (char b : body_) sum += uint8_t(b);
            bool good = check_ >= 0 && d >= 0 && (check_ | d) == int(sum & 0xFF) && !overflow_;
            out.push_back({good ? Event::Packet : Event::Bad, good ? body_ : std::string()});
            body_.clear();
            break;
        }
        }
    }
}

std::string frame(std::string_view payload)
{
    std::string out = "$";
    unsigned sum = 0;
    for (char c : payload) {
        if (c == '$' || c == '#' || c == '}' || c == '*') {
            out.push_back('}');
            sum += uint8_t('}');
            c = char(c ^ 0x20);
        }
        out.push_back(c);
        sum += uint8_t(c);
    }
    out.push_back('#');
    out.push_back(kDigits[(sum >> 4) & 15]);
    out.push_back(kDigits[sum & 15]);
    return out;
}

std::optional<std::string> unescape(std::string_view data)
{
    std::string out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); i++) {
        if (data[i] != '}') {
            out.push_back(data[i]);
            continue;
        }
        if (++i == data.size()) return std::nullopt;
        out.push_back(char(data[i] ^ 0x20));
    }
    return out;
}

std::string to_hex(const uint8_t *bytes, size_t n)
{
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; i++) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

std::string to_hex(std::string_view bytes)
{
    return to_hex(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

std::optional<std::string> from_hex(std::string_view hex)
{
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(char(hi << 4 | lo));
    }
    return out;
}

std::optional<uint32_t> hex_number(std::string_view text)
{
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        v = v << 4 | uint32_t(d);
    }
    return v;
}

std::string le_word(uint32_t v)
{
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return to_hex(b, 4);
}

std::optional<uint32_t> from_le_word(std::string_view hex)
{
    if (hex.size() != 8) return std::nullopt;
    auto bytes = from_hex(hex);
    if (!bytes) return std::nullopt;
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | uint8_t((*bytes)[size_t(i)]);
    return v;
}

} // namespace robosim::gdb
