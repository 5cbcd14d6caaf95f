/*
 * Turns one unframed packet at a time into a call on the target and the text of its reply. The
 * first character picks the helper, which parses the arguments before it touches the target, so a
 * malformed packet gets an error and changes nothing. Commands that set the guest running send
 * nothing at once, and kill and detach mark the session closed. The only state kept between
 * packets is the last stop reply, repeated for '?'; registers and memory are fetched from the
 * target each time.
 */
#include "sim/front/gdb_session.h"

#include <optional>
#include <vector>

#include "sim/front/gdb_packet.h"

namespace robosim::gdb {

namespace {

const std::string kError = "E01";      // malformed
const std::string kMemoryError = "E0e"; // not readable or writable

// "ADDR,LENGTH" (and the rest after a ':' in rest).
bool address_length(std::string_view args, uint32_t &address, uint32_t &length, std::string_view *rest = nullptr)
{
    // With rest given, "2000,4:aabb" yields address 0x2000, length 4 and rest "aabb"; the colon is
    // then required. The address and length are stored only once both have parsed.
    size_t comma = args.find(',');
    if (comma == std::string_view::npos) return false;
    std::string_view len = args.substr(comma + 1);
    if (rest) {
        size_t colon = len.find(':');
        if (colon == std::string_view::npos) return false;
        *rest = len.substr(colon + 1);
        len = len.substr(0, colon);
    }
    auto a = hex_number(args.substr(0, comma)), n = hex_number(len);
    if (!a || !n) return false;
    address = *a;
    length = *n;
    return true;
}

// A string shorter than the prefix is simply unequal, since substr clamps its length.
bool starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string hex_size(size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    // The body runs once even for 0, which gives "0" rather than an empty string. Digits come out
    // lowest first, so each goes in at the front.
    do {
        s.insert(s.begin(), d[n & 15]);
        n >>= 4;
    } while (n);
    return s;
}

} // namespace

const std::string &target_description()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid across the several reads that fetch it in pieces.
    static const std::string xml = [] {
        std::string s = "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
                        "<target version=\"1.0\">\n<architecture>arm</architecture>\n"
                        "<feature name=\"org.gnu.gdb.arm.core\">\n";
        for (int i = 0; i <= 12; i++) s += "<reg name=\"r" + std::to_string(i) + "\" bitsize=\"32\" type=\"uint32\"/>\n";
        // Registers are numbered in the order listed, which makes pc 15. The explicit regnum moves
        // cpsr from 16 to 25, and it must agree with kCpsr.
        s += "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
             "<reg name=\"lr\" bitsize=\"32\"/>\n"
             "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
             "<reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>\n"
             "</feature>\n</target>\n";
        return s;
    }();
    return xml;
}

// Signal 5 with watch "watch" at 0x2000 gives "T05watch:2000;thread:1;". Without a watch the
// address is ignored.
std::string Session::stop_reply(int signal, std::string_view watch, uint32_t address)
{
    static const char d[] = "0123456789abcdef";
    std::string s = "T";
    s += d[(signal >> 4) & 15];
    s += d[signal & 15];
    if (!watch.empty()) s += std::string(watch) + ":" + hex_size(address) + ";";
    return s + "thread:1;";
}

std::string Session::exit_reply(int status)
{
    // Two hex digits hold only the low eight bits, so a status of 256 is reported as 0.
    static const char d[] = "0123456789abcdef";
    return std::string("W") + d[(status >> 4) & 15] + d[status & 15];
}

std::string Session::signal_exit_reply(int signal)
{
    static const char d[] = "0123456789abcdef";
    return std::string("X") + d[(signal >> 4) & 15] + d[signal & 15];
}

Session::Reply Session::handle(std::string_view p)
{
    // An empty packet must leave here, because substr(1) and p[0] below need at least one
    // character.
    if (p.empty()) return {""};
    std::string_view args = p.substr(1);
    switch (p[0]) {
    case '?': return {last_stop_};
    case 'g': {
        // Sends 17 words in array order, cpsr straight after pc; its number 25 leaves no gap here.
        Registers r = target_.registers();
        std::string out;
        for (uint32_t v : r) out += le_word(v);
        return {out};
    }
    case 'G': return registers_write(args);
    case 'p': return register_read(args);
    case 'P': return register_write(args);
    case 'm': return memory_read(args);
    case 'M': return memory_write(args, false);
    case 'X': return memory_write(args, true);
    case 'c': return resume(args, false);
    case 's': return resume(args, true);
    case 'C':
    case 'S': {
        // A signal to deliver: the robot has none; an address may follow.
        size_t semi = args.find(';');
        // "C05;1000" resumes at 0x1000; "C05" alone passes an empty view, which keeps the current
        // pc.
        return resume(semi == std::string_view::npos ? std::string_view() : args.substr(semi + 1), p[0] == 'S');
    }
    case 'v':
        // Tested before vcont, which would answer it with the empty "not supported" reply.
        if (starts(p, "vKill")) {
            target_.kill();
            return {"OK", true, true};
        }
        return vcont(p);
    case 'Z': return point(args, true);
    case 'z': return point(args, false);
    case 'H': return {"OK"};
    case 'T': return {"OK"}; // the one thread is alive
    case 'k':
        target_.kill();
        return {"", false, true};
    case 'D':
        target_.detach();
        return {"OK", true, true};
    case 'q': return query(p);
    case 'b':
        // bs and bc: step or continue backwards.
        if (p == "bs" || p == "bc") return target_.reverse(p == "bs") ? Reply{"", false} : Reply{kError};
        return {""};
    default: return {""};
    }
}

Session::Reply Session::resume(std::string_view args, bool step)
{
    if (!args.empty()) {
        auto a = hex_number(args);
        if (!a) return {kError};
        // Register 15 is pc. It has to be set before the target is told to run.
        target_.set_register(15, *a);
    }
    target_.resume(step);
    return {"", false};
}

Session::Reply Session::vcont(std::string_view p)
{
    if (p == "vCont?") return {"vCont;c;C;s;S"};
    if (!starts(p, "vCont;")) return {""}; // vMustReplyEmpty and the rest
    // The first action applies to the one thread: c, C sig, s, S sig.
    std::string_view action = p.substr(6);
    // A bare "vCont;" has no letter to look at, so action[0] must not be reached.
    if (action.empty()) return {kError};
    switch (action[0]) {
    case 'c':
    case 'C': return resume({}, false);
    case 's':
    case 'S': return resume({}, true);
    default: return {kError};
    }
}

Session::Reply Session::query(std::string_view p)
{
    if (starts(p, "qSupported")) {
        return {"PacketSize=" + hex_size(kMaxPayload) + ";qXfer:features:read+;ReverseStep+;ReverseContinue+"};
    }
    if (p == "qAttached") return {"1"};
    if (p == "qC") return {"QC1"};
    if (p == "qfThreadInfo") return {"m1"};
    if (p == "qsThreadInfo") return {"l"};
    const std::string_view xfer = "qXfer:features:read:target.xml:";
    if (starts(p, xfer)) {
        uint32_t offset = 0, length = 0;
        if (!address_length(p.substr(xfer.size()), offset, length)) return {kError};
        const std::string &xml = target_description();
        // The end of the document, which also keeps substr from throwing on an offset past it.
        if (offset >= xml.size()) return {"l"};
        // One character of the payload is left for the leading 'm' (more follows) or 'l' (last
        // piece).
        std::string part = xml.substr(offset, std::min<size_t>(length, kMaxPayload - 1));
        return {(offset + part.size() < xml.size() ? "m" : "l") + part};
    }
    // Must come after the target.xml test, whose packets share this prefix.
    if (starts(p, "qXfer:")) return {"E00"};
    if (starts(p, "qRcmd,")) {
        auto command = from_hex(p.substr(6));
        if (!command) return {kError};
        std::string text = target_.monitor(*command);
        // Hex doubles the size, so text is cut to what fits one packet. Empty text becomes "OK",
        // as an empty reply would mean the command is unknown.
        return {text.empty() ? "OK" : to_hex(text.substr(0, kMaxPayload / 2 - 1))};
    }
    return {""};
}

Session::Reply Session::point(std::string_view args, bool insert)
{
    // "TYPE,ADDR,KIND" (conditions after ';' are not supported: ignored).
    if (args.size() < 2 || args[1] != ',' || args[0] < '0' || args[0] > '4') return {""};
    std::string_view rest = args.substr(2);
    // When there is no ';', find gives npos and substr keeps the whole string.
    rest = rest.substr(0, rest.find(';'));
    uint32_t address = 0, length = 0;
    if (!address_length(rest, address, length)) return {kError};
    // The digits '0' to '4' checked above match the values of Point, so '2' is a write watchpoint.
    const std::string why = target_.point(Point(args[0] - '0'), address, length, insert);
    return {why.empty() ? "OK" : "E." + why};
}

Session::Reply Session::memory_read(std::string_view args)
{
    uint32_t address = 0, length = 0;
    if (!address_length(args, address, length)) return {kError};
    // Each byte takes two hex digits. Limiting the length before the buffer is made also keeps a
    // request for ffffffff bytes from allocating that much.
    if (length > kMaxPayload / 2) length = kMaxPayload / 2; // gdb asks again for the rest
    std::vector<uint8_t> bytes(length);
    if (length && !target_.read(address, bytes.data(), length)) return {kMemoryError};
    return {to_hex(bytes.data(), bytes.size())};
}

Session::Reply Session::memory_write(std::string_view args, bool binary)
{
    uint32_t address = 0, length = 0;
    std::string_view data;
    if (!address_length(args, address, length, &data)) return {kError};
    auto bytes = binary ? unescape(data) : from_hex(data);
    // The length counts decoded bytes, so "2000,2:aabb" fits and "2000,4:aabb" is refused before
    // any write.
    if (!bytes || bytes->size() != length) return {kError};
    if (length && !target_.write(address, reinterpret_cast<const uint8_t *>(bytes->data()), length)) return {kMemoryError};
    return {"OK"};
}

Session::Reply Session::registers_write(std::string_view hex)
{
    // Eight digits for each of 17 registers: exactly 136.
    if (hex.size() != 8 * (kCoreRegisters + 1)) return {kError};
    Registers r{};
    // All the words are parsed before the first is set, so a bad digit near the end can't leave
    // the registers half changed.
    for (size_t i = 0; i < r.size(); i++) {
        auto v = from_le_word(hex.substr(8 * i, 8));
        if (!v) return {kError};
        r[i] = *v;
    }
    for (unsigned i = 0; i < kCoreRegisters; i++) target_.set_register(i, r[i]);
    // cpsr sits at index 16 of the array, but the target knows it as 25.
    target_.set_register(kCpsr, r[kCoreRegisters]);
    return {"OK"};
}

Session::Reply Session::register_read(std::string_view args)
{
    auto n = hex_number(args);
    if (!n) return {kError};
    Registers r = target_.registers();
    if (*n < kCoreRegisters) return {le_word(r[*n])};
    // Numbers arrive in hex, so cpsr is asked for as "p19". Numbers 16 to 24 and those above 25
    // are errors.
    if (*n == kCpsr) return {le_word(r[kCoreRegisters])};
    return {kError};
}

Session::Reply Session::register_write(std::string_view args)
{
    size_t eq = args.find('=');
    if (eq == std::string_view::npos) return {kError};
    auto n = hex_number(args.substr(0, eq));
    auto v = from_le_word(args.substr(eq + 1));
    // The register number is plain hex while the value is a little-endian word: "Pf=00100000" sets
    // pc to 0x1000.
    if (!n || !v || (*n >= kCoreRegisters && *n != kCpsr)) return {kError};
    target_.set_register(*n, *v);
    return {"OK"};
}

} // namespace robosim::gdb
