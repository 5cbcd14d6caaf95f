// The framing of the debugger's remote serial protocol: packets
// "$payload#cc" (cc the modulo-256 sum of the payload in hex), the
// acknowledgements '+' and '-', and the interrupt byte 0x03. Binary data is
// escaped with '}' (the next byte xor 0x20). Pure: no sockets, no threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace robosim::gdb {

// The largest payload we take, and advertise as PacketSize.
constexpr size_t kMaxPayload = 16384;

struct Event {
    enum Kind {
        Packet,    // a whole packet with a good checksum: payload
        Ack,       // '+'
        Nack,      // '-': send the last packet again
        Interrupt, // 0x03 outside a packet
        Bad,       // a packet with a bad checksum or too long: answer '-'
    } kind;
    std::string payload;
};

// Cuts a byte stream into events; bytes outside packets other than the
// above are noise and skipped. A packet may arrive in any number of pieces.
class Reader {
public:
    explicit Reader(size_t max_payload = kMaxPayload) : max_(max_payload) {}
    void feed(std::string_view bytes, std::vector<Event> &out);
    // In the middle of a packet (a peer that went away mid-packet leaves one).
    bool partial() const { return state_ != State::Idle; }

private:
    enum class State { Idle, Body, Check1, Check2 };
    size_t max_;
    State state_ = State::Idle;
    std::string body_;
    bool overflow_ = false;
    int check_ = 0;
};

// "$payload#cc", escaping the bytes the framing reserves.
std::string frame(std::string_view payload);
// The binary data of an X packet, unescaped; nullopt on a dangling escape.
std::optional<std::string> unescape(std::string_view data);

std::string to_hex(std::string_view bytes);
std::string to_hex(const uint8_t *bytes, size_t n);
// Hex digits two a byte; nullopt on an odd length or a non-hex digit.
std::optional<std::string> from_hex(std::string_view hex);
// A hex number of at most 8 digits (nothing else); nullopt otherwise.
std::optional<uint32_t> hex_number(std::string_view text);
// A 32-bit word as the target sends it: little-endian bytes in hex.
std::string le_word(uint32_t v);
std::optional<uint32_t> from_le_word(std::string_view hex);

} // namespace robosim::gdb
