// Random bytes as a debugger's side of the connection, cut into pieces at
// random points. The reader must never crash or hold more than its limit,
// every packet it passes must come back unchanged from framing and unescaping, and the
// session must answer every packet against a small target without reading
// or writing outside the target's memory (AddressSanitizer sees the buffer).
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sim/front/gdb_packet.h"
#include "sim/front/gdb_session.h"
#include "tests/support/gdb_target.h"

using namespace robosim::gdb;

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    // The first byte sets the piece length; the rest is the stream.
    size_t piece = 1 + data[0] % 64;
    std::string_view stream(reinterpret_cast<const char *>(data + 1), size - 1);
    gdbtest::FakeTarget target(4096);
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
            for (const std::string &c : target.calls) check(c != "bad register"); // only r0-pc and cpsr
            target.calls.clear();
        }
    }
    return 0;
}
