// The debugger's protocol: the packet reader against malformed, truncated,
// oversized and unknown input, the commands against a small target, and
// robosim's server against a client that leaves in the middle of a packet.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sim/core/machine.h"
#include "sim/front/gdb_packet.h"
#include "sim/front/gdb_session.h"
#include "sim_fixture.h"
#include "tests/support/gdb_target.h"

using namespace robosim::gdb;

namespace {

std::vector<Event> read_all(std::string_view bytes, size_t piece = 0, Reader *reader = nullptr)
{
    Reader own;
    Reader &r = reader ? *reader : own;
    std::vector<Event> out;
    if (!piece) piece = bytes.size() ? bytes.size() : 1;
    for (size_t i = 0; i < bytes.size(); i += piece) r.feed(bytes.substr(i, piece), out);
    return out;
}

TEST(GdbPackets, ReaderCutsTheStreamInAnyPieces)
{
    const std::string stream = "+$g#67-\x03junk$m200000,4#ef$qSupported:swbreak+#8b";
    for (size_t piece : {1, 2, 3, 7, 100}) {
        auto e = read_all(stream, piece);
        ASSERT_EQ(e.size(), 6u) << piece;
        EXPECT_EQ(e[0].kind, Event::Ack);
        EXPECT_EQ(e[1].kind, Event::Packet);
        EXPECT_EQ(e[1].payload, "g");
        EXPECT_EQ(e[2].kind, Event::Nack);
        EXPECT_EQ(e[3].kind, Event::Interrupt);
        EXPECT_EQ(e[4].payload, "m200000,4");
        EXPECT_EQ(e[5].payload, "qSupported:swbreak+");
    }
}

TEST(GdbPackets, BrokenPacketsAreRefusedAndTheStreamRecovers)
{
    struct Case {
        std::string bytes;
        const char *why;
    } cases[] = {
        {"$g#68", "wrong checksum"},
        {"$g#6z", "checksum not hex"},
        {"$g$g#67", "a packet starts inside another"},
        {"$" + std::string(20000, 'a') + "#00", "longer than the limit"},
    };
    for (const Case &k : cases) {
        auto e = read_all(k.bytes + "$g#67");
        ASSERT_GE(e.size(), 2u) << k.why;
        EXPECT_EQ(e.front().kind, Event::Bad) << k.why;
        EXPECT_EQ(e.back().kind, Event::Packet) << k.why;
        EXPECT_EQ(e.back().payload, "g") << k.why;
    }
    // A packet cut short is held, not passed on.
    Reader r;
    auto e = read_all("$m200000,4#e", 0, &r);
    EXPECT_TRUE(e.empty());
    EXPECT_TRUE(r.partial());
}

TEST(GdbPackets, FramingEscapesAndRoundTrips)
{
    std::string payload = "a$b#c}d*e";
    payload.push_back('\0');
    std::string framed = frame(payload);
    EXPECT_EQ(framed.find('$', 1), std::string::npos);
    EXPECT_EQ(framed.find('*'), std::string::npos);
    auto e = read_all(framed);
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(e[0].kind, Event::Packet);
    EXPECT_EQ(unescape(e[0].payload), payload);
    EXPECT_EQ(frame("OK"), "$OK#9a");
    EXPECT_EQ(unescape("ab}"), std::nullopt);
    EXPECT_EQ(from_hex("0aFf"), std::string("\x0a\xff"));
    EXPECT_EQ(from_hex("0g"), std::nullopt);
    EXPECT_EQ(from_hex("abc"), std::nullopt);
    EXPECT_EQ(hex_number("123456789"), std::nullopt);
    EXPECT_EQ(le_word(0x00200104), "04012000");
    EXPECT_EQ(from_le_word("04012000"), 0x00200104u);
}

using gdbtest::FakeTarget;

TEST(GdbSession, CommandsAgainstATarget)
{
    FakeTarget t;
    Session s(t);
    t.regs[13] = 0x007FFFF0;
    t.regs[15] = 0x00200104;
    t.regs[16] = 0x600000D3;
    t.ram[0] = 0xAB;
    t.ram[1] = 0xCD;
    struct Case {
        std::string packet, reply;
    } cases[] = {
        {"?", "S05"},
        {"qSupported:multiprocess+;swbreak+", "PacketSize=4000;qXfer:features:read+;ReverseStep+;ReverseContinue+"},
        {"qAttached", "1"},
        {"qfThreadInfo", "m1"},
        {"Hg0", "OK"},
        {"p0f", "04012000"},
        {"p19", "d3000060"},
        {"p10", "E01"},
        {"P1=78563412", "OK"},
        {"p1", "78563412"},
        {"m200000,2", "abcd"},
        {"m1fffff,2", "E0e"},   // not all of it is RAM
        {"m200000", "E01"},     // no length
        {"M200002,2:1234", "OK"},
        {"m200002,2", "1234"},
        {"M200002,2:12", "E01"}, // length and data disagree
        {"X200004,3:a}]b", "OK"}, // escaped ']' is '}'
        {"m200004,3", "617d62"},
        {"X200004,0:", "OK"},
        {"Z0,200100,4", "OK"},
        {"z2,200010,4", "OK"},
        {"Z9,200100,4", ""},
        {"Z1,nothex,4", "E01"},
        {"qRcmd," + to_hex("time"), to_hex("did time")},
        {"qRcmd,zz", "E01"},
        {"vCont?", "vCont;c;C;s;S"},
        {"vMustReplyEmpty", ""},
        {"qTStatus", ""},
        {"!", ""},
        {"", ""},
    };
    for (const Case &k : cases) {
        Session::Reply r = s.handle(k.packet);
        EXPECT_EQ(r.payload, k.reply) << k.packet;
        EXPECT_TRUE(r.send) << k.packet;
    }
    EXPECT_EQ(t.regs[1], 0x12345678u);
    EXPECT_EQ((std::vector<std::string>{"Z0 200100 4", "z2 200010 4"}), t.calls);

    // g and G: r0..pc then cpsr, little-endian words.
    std::string g = s.handle("g").payload;
    ASSERT_EQ(g.size(), 17u * 8);
    EXPECT_EQ(g.substr(15 * 8, 8), "04012000");
    EXPECT_EQ(g.substr(16 * 8, 8), "d3000060");
    std::string changed = g.substr(0, 8 * 15) + "08012000" + g.substr(16 * 8);
    EXPECT_EQ(s.handle("G" + changed).payload, "OK");
    EXPECT_EQ(t.regs[15], 0x00200108u);
    EXPECT_EQ(s.handle("G1234").payload, "E01");

    // Resuming sends nothing now; kill and detach end the session.
    t.calls.clear();
    for (const char *p : {"c", "s", "vCont;s:1", "vCont;c", "c200200", "bs", "bc"}) EXPECT_FALSE(s.handle(p).send) << p;
    EXPECT_EQ(t.regs[15], 0x00200200u);
    // A target that cannot go back answers an error at once.
    t.can_reverse = false;
    EXPECT_EQ(s.handle("bs").payload, "E01");
    EXPECT_EQ(s.handle("bx").payload, "");
    EXPECT_TRUE(s.handle("D").close);
    Session::Reply k = s.handle("k");
    EXPECT_TRUE(k.close);
    EXPECT_FALSE(k.send);
    EXPECT_EQ((std::vector<std::string>{"continue", "step", "step", "continue", "continue", "reverse step",
                                        "reverse continue", "reverse step", "detach", "kill"}),
              t.calls);
}

TEST(GdbSession, TargetDescriptionInPieces)
{
    FakeTarget t;
    Session s(t);
    std::string xml, reply;
    for (size_t at = 0;; at += 100) {
        char q[80];
        std::snprintf(q, sizeof q, "qXfer:features:read:target.xml:%zx,64", at);
        reply = s.handle(q).payload;
        ASSERT_FALSE(reply.empty());
        xml += reply.substr(1);
        if (reply[0] == 'l') break;
        ASSERT_EQ(reply[0], 'm');
    }
    EXPECT_EQ(xml, target_description());
    EXPECT_NE(xml.find("<feature name=\"org.gnu.gdb.arm.core\">"), std::string::npos);
    EXPECT_NE(xml.find("<reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>"), std::string::npos);
    EXPECT_EQ(s.handle("qXfer:features:read:other.xml:0,100").payload, "E00");
    EXPECT_EQ(Session::stop_reply(5, "watch", 0x2a4d10), "T05watch:2a4d10;thread:1;");
    EXPECT_EQ(Session::exit_reply(21), "W15");
}

// robosim with --gdb on a free port: it names the port in its first line.
struct GdbRun {
    simtest::Robosim robosim;
    std::string first_line = robosim.line();
    unsigned port = 0;
    explicit GdbRun(const std::vector<std::string> &args) : robosim(args)
    {
        auto colon = first_line.rfind(':');
        if (colon != std::string::npos) port = unsigned(std::atoi(first_line.c_str() + colon + 1));
    }
    int connect_client() const
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        timeval t{10, 0}; // a robosim that never answers fails the test instead of hanging it
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        return fd;
    }
    int wait_status() { return robosim.wait().status; }
};

// The next packet robosim sends, or "(closed)".
std::string next_packet(int fd)
{
    Reader r;
    std::vector<Event> e;
    char buf[4096];
    while (std::none_of(e.begin(), e.end(), [](const Event &x) { return x.kind == Event::Packet; })) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return "(closed)";
        r.feed(std::string_view(buf, size_t(n)), e);
    }
    return std::find_if(e.begin(), e.end(), [](const Event &x) { return x.kind == Event::Packet; })->payload;
}

std::string exchange(int fd, const std::string &packet)
{
    std::string sent = frame(packet);
    EXPECT_EQ(send(fd, sent.data(), sent.size(), 0), ssize_t(sent.size()));
    return next_packet(fd);
}

TEST(GdbServer, ClientLeavingMidPacketLetsTheRunGoOn)
{
    simtest::TempDir card;
    GdbRun sim({simtest::arm_image("debug_app"), "--gdb", "0", "--quiet", "--card", card.path.string()});
    ASSERT_EQ(sim.first_line.rfind("gdb: listening on 127.0.0.1:", 0), 0u) << sim.first_line;
    ASSERT_GT(sim.port, 0u);
    int fd = sim.connect_client();
    EXPECT_EQ(exchange(fd, "?"), "T05thread:1;");
    EXPECT_EQ(exchange(fd, "p0f"), "00002000"); // stopped at the entry, before the first instruction
    // One debugger at a time: a second one is turned away.
    int other = sim.connect_client();
    char c;
    EXPECT_EQ(recv(other, &c, 1, 0), 0);
    close(other);
    const char cut[] = "$m200000,4#e";
    ASSERT_EQ(send(fd, cut, sizeof cut - 1, 0), ssize_t(sizeof cut - 1));
    close(fd);
    EXPECT_EQ(sim.wait_status(), 0);
}

TEST(GdbServer, KillEndsTheRunAndTheExitStatusArrives)
{
    simtest::TempDir card;
    {
        GdbRun sim({simtest::arm_image("debug_app"), "--gdb", "0", "--quiet", "--card", card.path.string()});
        int fd = sim.connect_client();
        EXPECT_EQ(exchange(fd, "c"), "W00");
        close(fd);
        EXPECT_EQ(sim.wait_status(), 0);
    }
    {
        GdbRun sim({simtest::arm_image("debug_app"), "--gdb", "0", "--quiet", "--card", card.path.string()});
        int fd = sim.connect_client();
        std::string k = frame("k");
        send(fd, k.data(), k.size(), 0);
        char buf[64];
        while (recv(fd, buf, sizeof buf, 0) > 0) {
        }
        close(fd);
        EXPECT_EQ(sim.wait_status(), int(robosim::Outcome::Killed));
    }
}

// SIGINT, SIGTERM or SIGHUP while a debugger is connected, whatever it is
// doing: the client hears that the process ended with the signal, and
// robosim exits with 128 + signal without waiting for the client to leave.
TEST(GdbServer, ASignalEndsTheRunAndTellsTheClient)
{
    struct Case {
        int signal;
        const char *client; // halted at the entry, running, or stopped by an interrupt
        const char *reply;
    } cases[] = {{SIGTERM, "halted", "X0f"}, {SIGINT, "running", "X02"}, {SIGHUP, "interrupted", "X01"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.client);
        simtest::TempDir card;
        GdbRun sim({simtest::arm_image("appimage"), "--gdb", "0", "--quiet", "--max-time", "0", "--card",
                     card.path.string()});
        int fd = sim.connect_client();
        EXPECT_EQ(exchange(fd, "?"), "T05thread:1;");
        if (k.client != std::string("halted")) {
            std::string c = frame("c");
            send(fd, c.data(), c.size(), 0);
            usleep(200000);
        }
        if (k.client == std::string("interrupted")) {
            send(fd, "\x03", 1, 0);
            EXPECT_EQ(next_packet(fd), "T02thread:1;");
        }
        sim.robosim.signal(k.signal);
        EXPECT_EQ(next_packet(fd), k.reply);
        EXPECT_EQ(sim.robosim.wait_at_most(10).status, 128 + k.signal);
        close(fd);
    }
}

// What any local program may ask of the server is bounded: breakpoints and
// watchpoints have a most, pictures go only below robosim's folder, and the
// read-only firmware page stays read-only.
TEST(GdbServer, RequestsPastTheirBoundsAreRefused)
{
    simtest::TempDir card;
    GdbRun sim({simtest::arm_image("debug_app"), "--gdb", "0", "--quiet", "--card", card.path.string()});
    int fd = sim.connect_client();
    char z[64];
    std::string last;
    for (unsigned i = 0; i <= robosim::Machine::kMaxBreakpoints; i++) {
        std::snprintf(z, sizeof z, "Z0,%x,4", 0x300000 + 4 * i);
        last = exchange(fd, z);
        if (i < robosim::Machine::kMaxBreakpoints) {
            ASSERT_EQ(last, "OK") << i;
        }
    }
    EXPECT_EQ(last, "E.at most 256 breakpoints");
    EXPECT_EQ(exchange(fd, "Z0,300000,4"), "OK") << "one already set";
    for (unsigned i = 0; i <= robosim::Machine::kMaxWatchpoints; i++) {
        std::snprintf(z, sizeof z, "Z2,%x,4", 0x300000 + 4 * i);
        last = exchange(fd, z);
        if (i < robosim::Machine::kMaxWatchpoints) {
            ASSERT_EQ(last, "OK") << i;
        }
    }
    EXPECT_EQ(last, "E.at most 32 watchpoints");

    const auto monitor = [&](const std::string &command) {
        auto text = from_hex(::exchange(fd, "qRcmd," + to_hex(command)));
        return text ? *text : "(not hex)";
    };
    for (const char *outside : {"/tmp/robosim-gdb-screen.png", "../robosim-gdb-screen.png", "a/../../robosim-gdb-screen.png"}) {
        EXPECT_NE(monitor(std::string("screen ") + outside).find("is not a file name below robosim's folder"), std::string::npos)
            << outside;
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/robosim-gdb-screen.png"));
    const std::string inside = "gdb-screen-" + std::to_string(getpid()) + ".png";
    EXPECT_EQ(monitor("screen " + inside), "wrote " + inside + "\n");
    EXPECT_TRUE(std::filesystem::remove(inside));

    EXPECT_EQ(exchange(fd, "M100000,4:00000000"), "E0e"); // the firmware page
    EXPECT_EQ(exchange(fd, "X100000,1:a"), "E0e");
    EXPECT_EQ(exchange(fd, "k"), "(closed)");
    close(fd);
    EXPECT_EQ(sim.robosim.wait_at_most(10).status, int(robosim::Outcome::Killed));
}

} // namespace
