#include "fake_firmware.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Internals/Seam.h"
#include "Internals/ZOPI.h"
#include "Internals/layout/audio_unit.h"

namespace fake {

namespace {
Firmware *current = nullptr;

const unsigned short *path_arg(uint64_t w)
{
    return reinterpret_cast<const unsigned short *>(static_cast<uintptr_t>(w));
}

// The state model: a handler for each service it models, registered by name
// as the simulator's devices register theirs. A call of any other service
// is reported (Firmware::on_unmodelled), not answered with a silent 0.
using Model = int64_t (*)(Firmware &f, const Call &c);

bool in_table(const std::string &name)
{
    static const char *const names[] = {
#define ZOPI_SERVICE(trap, number, name, result, params, words) #name,
#include "Internals/ZOPI_services.h"
    };
    for (const char *n : names) {
        if (name == n) return true;
    }
    return false;
}

// The open file a handle names, or null.
std::pair<std::string, size_t> *open_file(Firmware &f, uint64_t w)
{
    auto it = f.open.find(static_cast<int32_t>(static_cast<uint32_t>(w)));
    return it == f.open.end() ? nullptr : &it->second;
}

int64_t read_or_write(Firmware &f, const Call &c, bool read)
{
    auto *count = reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(c.w[3]));
    auto *buf = reinterpret_cast<char *>(static_cast<uintptr_t>(c.w[1]));
    auto len = static_cast<uint32_t>(c.w[2]);
    auto *file = open_file(f, c.w[0]);
    if (!file) {
        if (count) *count = 0;
        return -1;
    }
    std::string &bytes = f.card[file->first].bytes;
    size_t &pos = file->second;
    if (read) {
        size_t got = pos < bytes.size() ? std::min<size_t>(len, bytes.size() - pos) : 0;
        if (got) std::memcpy(buf, bytes.data() + pos, got);
        pos += got;
        if (count) *count = static_cast<uint32_t>(got);
    } else {
        if (bytes.size() < pos + len) bytes.resize(pos + len);
        if (len) std::memcpy(&bytes[pos], buf, len);
        pos += len;
        if (count) *count = len;
    }
    return 0;
}

const std::map<std::string, Model> &models()
{
    static const std::map<std::string, Model> all = [] {
        std::map<std::string, Model> m;
        auto add = [&m](const char *name, Model fn) {
            if (!in_table(name) || !m.emplace(name, fn).second) {
                std::fprintf(stderr, "fake firmware: %s is not a service of the table, or modelled twice\n", name);
                std::abort();
            }
        };
        // Recorded, with nothing to answer but 0: the tests look at the calls.
        for (const char *name : {"ZOPI_Sleep", "ZOPI_FS_Close", "ZOPI_MotorOpen", "ZOPI_MotorCtrl", "ZOPI_MotorClose",
                                 "ZOPI_SetMotorLeft", "ZOPI_SetMotorRight", "ZOPI_IRon", "ZOPI_IRoff",
                                 "ZOPI_GetIRCtrl", "ZOPI_QuitIRCtrl", "ZOPI_OpenRfVideo", "ZOPI_CloseRfVideo",
                                 "ZOPI_SendRfVideo", "ZOPI_TransFile", "ZOPI_ReadMotorSL", "ZOPI_ReadMotorSR"}) {
            add(name, [](Firmware &, const Call &) -> int64_t { return 0; });
        }
        add("ZOPI_GetCtrlStatus", [](Firmware &f, const Call &) -> int64_t { return f.ctrl_status; });
        add("ZOPI_GetTimer2", [](Firmware &f, const Call &) -> int64_t { return f.timer2; });
        add("ZOPI_ResetTimer2", [](Firmware &f, const Call &) -> int64_t { f.timer2 = 0; return 0; });
        add("ZOPI_ReadBatteryVoltage", [](Firmware &f, const Call &) -> int64_t { return f.battery; });
        add("ZOPI_ReadADC", [](Firmware &f, const Call &c) -> int64_t { return f.adc[static_cast<uint32_t>(c.w[0])]; });
        add("ZOPI_GetCmdAck", [](Firmware &f, const Call &) -> int64_t { return f.cmd_ack; });
        add("ZOPI_AttachVideoProc", [](Firmware &f, const Call &c) -> int64_t { f.video_proc = c.w[0]; return 0; });
        add("ZOPI_FreeVideoProc", [](Firmware &f, const Call &) -> int64_t { f.video_proc = 0; return 0; });
        add("ZOPI_Exit", [](Firmware &f, const Call &) -> int64_t { f.exited = true; return 0; });
        add("ZOPI_GetAdcPosAddr", [](Firmware &, const Call &) -> int64_t {
            return static_cast<int64_t>(reinterpret_cast<uintptr_t>(&fake_mmio::word(MBX_CAPTURE_POSITION)));
        });
        add("ZOPI_FS_Open", [](Firmware &f, const Call &) -> int64_t { return f.card_missing ? -1 : 0; });
        add("ZOPI_FS_FileCreate", [](Firmware &f, const Call &c) -> int64_t {
            if (f.card_missing) return -1;
            f.card[narrow(path_arg(c.w[1]))].bytes.clear();
            return 0;
        });
        add("ZOPI_FS_FileOpen", [](Firmware &f, const Call &c) -> int64_t {
            std::string p = narrow(path_arg(c.w[0]));
            if (f.card_missing || !f.card.count(p)) return -1;
            int32_t h = f.next_handle++;
            f.open[h] = {p, 0};
            return h;
        });
        add("ZOPI_FS_FileDelete", [](Firmware &f, const Call &c) -> int64_t {
            if (f.card_missing) return -1;
            return f.card.erase(narrow(path_arg(c.w[0]))) ? 0 : -1;
        });
        add("ZOPI_FS_FileClose", [](Firmware &f, const Call &c) -> int64_t {
            return f.open.erase(static_cast<int32_t>(static_cast<uint32_t>(c.w[0]))) ? 0 : -1;
        });
        add("ZOPI_FS_FileSeek", [](Firmware &f, const Call &c) -> int64_t {
            auto *file = open_file(f, c.w[0]);
            if (!file) return -1;
            file->second = static_cast<size_t>(static_cast<int32_t>(static_cast<uint32_t>(c.w[1])));
            return 0;
        });
        add("ZOPI_FS_FileFlush", [](Firmware &f, const Call &c) -> int64_t {
            auto *file = open_file(f, c.w[0]);
            if (!file) return -1;
            f.card[file->first].flushes++;
            return 0;
        });
        add("ZOPI_FS_GetFileSize", [](Firmware &f, const Call &c) -> int64_t {
            auto *file = open_file(f, c.w[0]);
            return file ? static_cast<int64_t>(f.card[file->first].bytes.size()) : -1;
        });
        add("ZOPI_FS_FileRead", [](Firmware &f, const Call &c) { return read_or_write(f, c, true); });
        add("ZOPI_FS_FileWrite", [](Firmware &f, const Call &c) { return read_or_write(f, c, false); });
        return m;
    }();
    return all;
}

int64_t model(const Call &c)
{
    Firmware &f = *current;
    auto it = models().find(c.name);
    if (it != models().end()) return it->second(f, c);
    f.unmodelled.push_back(c.name);
    if (f.on_unmodelled) {
        f.on_unmodelled(c);
    } else {
        std::fprintf(stderr, "fake firmware: %s is not modelled\n", c.name.c_str());
        std::abort();
    }
    return 0;
}
} // namespace

Firmware &fw()
{
    if (!current) current = new Firmware;
    return *current;
}

void reset()
{
    delete current;
    current = new Firmware;
    fake_mmio::reset();
}

std::string narrow(const unsigned short *wide)
{
    std::string s;
    for (; wide && *wide; ++wide) s.push_back(static_cast<char>(*wide & 0xFF));
    return s;
}

std::vector<std::string> Firmware::names() const
{
    std::vector<std::string> v;
    for (const Call &c : calls) v.push_back(c.name);
    return v;
}

std::vector<Call> Firmware::named(const std::string &name) const
{
    std::vector<Call> v;
    for (const Call &c : calls) if (c.name == name) v.push_back(c);
    return v;
}

std::string Firmware::file(const std::string &path) const
{
    auto it = card.find(path);
    return it == card.end() ? std::string() : it->second.bytes;
}

int64_t dispatch(unsigned trap, unsigned number, const char *name, std::array<uint64_t, 4> w)
{
    Firmware &f = fw();
    Call c{trap, number, name, w, 0, {}};
    if (c.name == "ZOPI_FS_FileOpen" || c.name == "ZOPI_FS_FileDelete") c.path = narrow(path_arg(w[0]));
    if (c.name == "ZOPI_FS_FileCreate") c.path = narrow(path_arg(w[1]));
    auto h = f.handlers.find(c.name);
    c.result = h != f.handlers.end() ? h->second(c) : model(c);
    f.calls.push_back(c);
    return c.result;
}

} // namespace fake

// Every stub of the table, forwarding its argument words to the fake.
#define ZOPI_SERVICE(trap, number, name, result, params, arglist)                     \
    extern "C" result name params                                                     \
    {                                                                                 \
        return fake::from_word<result>(fake::dispatch(trap, number, #name, fake::words arglist)); \
    }
#include "Internals/ZOPI_services.h"

namespace fake_mmio {
namespace {
std::map<uint32_t, uint32_t> *regs = nullptr;
uint8_t ring_bytes[MBX_CAPTURE_RING_SIZE];
// The audio unit's registers are one block, so the runtime can lay its
// register structure over them.
constexpr uint32_t apu_words = sizeof(sApu) / 4;
uint32_t apu_block[apu_words];
} // namespace

uint32_t &word(uint32_t address)
{
    if (address >= MBX_APU_BASE && address - MBX_APU_BASE < apu_words * 4 && address % 4 == 0) {
        return apu_block[(address - MBX_APU_BASE) / 4];
    }
    if (!regs) regs = new std::map<uint32_t, uint32_t>;
    return (*regs)[address];
}

uint8_t *ring() { return ring_bytes; }

void reset()
{
    delete regs;
    regs = new std::map<uint32_t, uint32_t>;
    std::memset(ring_bytes, 0, sizeof ring_bytes);
    std::memset(apu_block, 0, sizeof apu_block);
}
} // namespace fake_mmio

extern "C" volatile uint32_t *MBX_Mmio_Word(uint32_t address)
{
    return &fake_mmio::word(address);
}

extern "C" volatile uint8_t *MBX_Mmio_Bytes(uint32_t address)
{
    if (address >= MBX_CAPTURE_RING && address - MBX_CAPTURE_RING < MBX_CAPTURE_RING_SIZE) {
        return fake_mmio::ring() + (address - MBX_CAPTURE_RING);
    }
    return nullptr; // only the capture ring is byte-addressed
}

// Inside the capture ring: the ring's robot address. Anything else (a play
// buffer handed to the audio unit) keeps the low 32 bits of its host address,
// which is all the fake registers can hold.
extern "C" uint32_t MBX_Mmio_Address(const volatile void *p)
{
    auto a = reinterpret_cast<uintptr_t>(p);
    auto r = reinterpret_cast<uintptr_t>(fake_mmio::ring());
    if (a >= r && a - r < MBX_CAPTURE_RING_SIZE) {
        return MBX_CAPTURE_RING + static_cast<uint32_t>(a - r);
    }
    return static_cast<uint32_t>(a);
}
