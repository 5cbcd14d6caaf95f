// Random bytes as a debugger's side of the connection, cut into pieces at
// random points. The reader must never crash or hold more than its limit,
// every packet it passes must come back unchanged from framing and unescaping, and the
// session must answer every packet against a small target without reading
// or writing outside the target's memory (AddressSanitizer sees the buffer).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/gdb_packet.h"
#include "sim/gdb_session.h"

using namespace robosim::gdb;

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

class FakeTarget : public Target {
public:
    static constexpr uint32_t kBase = 0x200000;
    std::vector<uint8_t> ram = std::vector<uint8_t>(4096);
    Registers regs{};
    Registers registers() override { return regs; }
    void set_register(unsigned n, uint32_t v) override
    {
        check(n < kCoreRegisters || n == kCpsr);
        regs[n < kCoreRegisters ? n : kCoreRegisters] = v;
    }
    bool inside(uint32_t a, size_t n) const { return a >= kBase && n <= ram.size() && a - kBase <= ram.size() - n; }
    bool read(uint32_t a, uint8_t *out, size_t n) override
    {
        if (!inside(a, n)) return false;
        std::memcpy(out, ram.data() + (a - kBase), n);
        return true;
    }
    bool write(uint32_t a, const uint8_t *in, size_t n) override
    {
        if (!inside(a, n)) return false;
        std::memcpy(ram.data() + (a - kBase), in, n);
        return true;
    }
    bool point(Point, uint32_t, uint32_t, bool) override { return true; }
    void resume(bool) override {}
    void kill() override {}
    void detach() override {}
    std::string monitor(const std::string &c) override { return c; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    // The first byte sets the piece length; the rest is the stream.
    size_t piece = 1 + data[0] % 64;
    std::string_view stream(reinterpret_cast<const char *>(data + 1), size - 1);
    FakeTarget target;
    Session session(target);
    Reader reader(512);
    std::vector<Event> events;
    for (size_t at = 0; at < stream.size(); at += piece) {
        events.clear();
        reader.feed(stream.substr(at, piece), events);
        for (const Event &e : events) {
            if (e.kind != Event::Packet) continue;
            check(e.payload.size() <= 512);
            Reader again;
            std::vector<Event> back;
            again.feed(frame(e.payload), back);
            check(back.size() == 1 && back[0].kind == Event::Packet && unescape(back[0].payload) == e.payload);
            Session::Reply r = session.handle(e.payload);
            check(r.payload.size() <= kMaxPayload);
        }
    }
    return 0;
}
