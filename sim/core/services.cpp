#include "sim/core/services.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "Internals/ZOPI.h"
#include "sim/core/clock.h"
#include "sim/core/sim.h"

namespace robosim {

namespace {

struct RawService {
    unsigned trap, number;
    const char *name, *result, *words;
    bool private_stub;
};

const RawService raw_table[] = {
#define ZOPI_SERVICE(trap, number, name, result, params, words) {trap, number, #name, #result, #words, false},
#define ZOPI_PRIVATE_SERVICE(trap, number, name, result, params, words) {trap, number, #name, #result, #words, true},
#include "Internals/ZOPI_services.h"
};

// "(handle, buffer, length)" -> {"handle", "buffer", "length"}
std::vector<std::string> param_names(const char *words)
{
    std::vector<std::string> out;
    std::string cur;
    for (const char *p = words; *p; p++) {
        if (*p == '(' || *p == ' ') continue;
        if (*p == ',' || *p == ')') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    return out;
}

bool signed_result(const std::string &type)
{
    return type == "int" || type == "long int";
}

} // namespace

const std::vector<ServiceInfo> &service_table()
{
    static const std::vector<ServiceInfo> table = [] {
        std::vector<ServiceInfo> t;
        for (const RawService &r : raw_table) {
            t.push_back({r.trap, r.number, r.name, r.result, param_names(r.words), r.private_stub});
        }
        return t;
    }();
    return table;
}

const ServiceInfo *find_service(unsigned trap, unsigned number)
{
    for (const ServiceInfo &s : service_table()) {
        if (s.trap == trap && s.number == number) return &s;
    }
    return nullptr;
}

const ServiceInfo *find_service(std::string_view name)
{
    for (const ServiceInfo &s : service_table()) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

void ServiceCall::note(std::string_view key, std::string_view text)
{
    notes += "," + json_string(key) + ":" + json_string(text);
}

void ServiceCall::note(std::string_view key, int64_t value)
{
    notes += "," + json_string(key) + ":" + std::to_string(value);
}

Services::Services(Sim &sim) : sim_(sim)
{
    for (const ServiceInfo &s : service_table()) {
        slots_.emplace_back();
        slots_.back().info = &s;
    }
}

Services::Slot *Services::slot(unsigned trap, unsigned number)
{
    // One entry per service of the table, in its order: a short scan, no allocation.
    for (Slot &s : slots_) {
        if (s.info->number == number && s.info->trap == trap) return &s;
    }
    return nullptr;
}

void Services::handle(std::string_view name, ServiceHandler handler)
{
    for (Slot &s : slots_) {
        if (s.info->name != name) continue;
        if (s.handler) throw std::logic_error("two handlers for " + std::string(name));
        s.handler = std::move(handler);
        return;
    }
    throw std::logic_error("no service named " + std::string(name));
}

bool Services::modelled(std::string_view name) const
{
    for (const Slot &s : slots_) {
        if (s.info->name == name) return bool(s.handler);
    }
    return false;
}

std::map<std::string, uint64_t> Services::counts() const
{
    std::map<std::string, uint64_t> out = unknown_;
    for (const Slot &s : slots_) {
        if (s.calls) out[s.info->name] = s.calls;
    }
    return out;
}

std::map<std::string, uint64_t> Services::not_modelled() const
{
    std::map<std::string, uint64_t> out = unknown_;
    for (const Slot &s : slots_) {
        if (s.unmodelled) out[s.info->name] = s.unmodelled;
    }
    return out;
}

void Services::answered(ServiceCall &c, const char *status)
{
    sim_.machine().set_reg(UC_ARM_REG_R0, c.result);
    trace(c, status);
    for (auto &o : observers_) o(c);
}

void Services::on_trap(uint32_t pc)
{
    Machine &m = sim_.machine();
    ServiceCall c;
    c.pc = pc;
    try {
        static const int ids[7] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                                   UC_ARM_REG_SP, UC_ARM_REG_CPSR, UC_ARM_REG_LR};
        uint32_t r[7];
        m.regs(ids, r, 7);
        // The trap number is the svc immediate; in ARM state the low 24 bits
        // of the instruction just executed, in Thumb state its low 8 bits.
        bool thumb = r[5] & 0x20;
        uint32_t insn_at = pc - (thumb ? 2 : 4);
        uint32_t insn = 0;
        m.memory().read(insn_at, &insn, thumb ? 2 : 4, "the trap instruction");
        c.trap = insn & (thumb ? 0xFFu : 0xFFFFFFu);
        c.r0 = r[0];
        c.number = r[1];
        c.block = r[2];
        c.guard = r[3];
        c.sp = r[4];
        c.lr = r[6];
        if (c.trap != 0xF0 && c.trap != 0xF1) {
            sim_.end_run(Outcome::UnknownTrap, "trap " + hex32(c.trap) + " is no firmware service trap", insn_at);
            return;
        }
        Slot *s = slot(c.trap, c.number);
        c.info = s ? s->info : nullptr;
        total_++;
        // A call without the guard word is refused before anything of it is read.
        bool guarded = c.guard == ZOPI_GUARD_WORD;
        if (guarded) m.memory().read(c.block, c.w.data(), 16, "the argument block");

        if (interceptor_ && interceptor_(c)) {
            if (s) s->calls++;
            answered(c, "intercepted");
            return;
        }
        if (!guarded) {
            guard_failures_++;
            std::string name = c.info ? c.info->name : "trap " + hex32(c.trap) + " function " + hex32(c.number);
            sim_.warn_once("guard:" + name, "services",
                           name + " was called with the guard word " + hex32(c.guard) + " instead of " +
                               hex32(ZOPI_GUARD_WORD) + "; refused (" + sim_.where(insn_at) + ")");
            c.result = 0xFFFFFFFFu;
            answered(c, "bad guard word");
            return;
        }
        const char *status = "ok";
        if (s && s->handler) {
            s->calls++;
            current_ = &c;
            s->handler(c);
            current_ = nullptr;
        } else {
            // Answered harmlessly: r0 = 0, nothing else happens; reported once
            // per service. Unknown numbers past the first few share one entry,
            // so a guest that tries them all cannot grow the summary.
            std::string name = s ? s->info->name : "trap " + hex32(c.trap) + " function " + hex32(c.number);
            bool first;
            if (s) {
                first = s->unmodelled++ == 0;
                s->calls++;
            } else {
                if (!unknown_.count(name) && unknown_.size() >= kUnknownKept) name = "other unknown function numbers";
                first = unknown_[name]++ == 0;
            }
            if (first) {
                sim_.warn_once(std::string(s ? "not-modelled:" : "unknown-service:") + name, "services",
                               name + (s ? " is not modelled" : " is no known service") + "; answered with 0 (" +
                                   sim_.where(insn_at) + ")");
            }
            c.result = 0;
            status = "not modelled";
        }
        // A call that ended the run takes no more time.
        if (!sim_.stopping()) sim_.clock().add_service_cost();
        answered(c, status);
    } catch (const GuestFault &f) {
        current_ = nullptr;
        std::string name = c.info ? c.info->name : "the trap";
        sim_.end_run(Outcome::BadPointer, name + ": " + f.what(), pc - 4);
    } catch (const std::exception &e) {
        current_ = nullptr;
        sim_.end_run(Outcome::Internal, std::string("simulator error in a service: ") + e.what(), pc - 4);
    }
}

void Services::trace(const ServiceCall &c, const char *status)
{
    Trace &t = sim_.trace();
    if (!t.wanted("service")) return;
    // Everything the line shows but the time: a repeated call is counted
    // without building its text.
    const size_t shown = c.info ? std::min<size_t>(c.info->params.size(), 4) : 0; // the rest is whatever lay there
    const uint32_t words[7] = {uint32_t(c.trap), uint32_t(c.number), shown > 0 ? c.w[0] : 0, shown > 1 ? c.w[1] : 0,
                               shown > 2 ? c.w[2] : 0, shown > 3 ? c.w[3] : 0, c.result};
    // The status by its address: it is always a literal, and another
    // address for the same text only makes the trace compare the text.
    char key[sizeof c.info + sizeof words + sizeof status];
    std::memcpy(key, &c.info, sizeof c.info);
    std::memcpy(key + sizeof c.info, words, sizeof words);
    std::memcpy(key + sizeof c.info + sizeof words, &status, sizeof status);
    std::string_view fields(key, sizeof key);
    if (!c.notes.empty()) {
        trace_fields_.assign(fields); // kept, so a repeat allocates nothing
        fields = trace_fields_ += c.notes;
    }
    using events::Service;
    if (t.repeat(Service::name, fields)) return;
    std::string args = "{";
    if (c.info) {
        for (size_t i = 0; i < c.info->params.size() && i < 4; i++) {
            if (i) args += ",";
            args += json_string(c.info->params[i]) + ":" + std::to_string(c.w[i]);
        }
    }
    args += "}";
    auto line = t.event<Service>();
    line.set(Service::service, c.info ? c.info->name : "?")
        .set(Service::trap, c.trap == 0xF0 ? "0xF0" : c.trap == 0xF1 ? "0xF1" : hex32(c.trap))
        .set(Service::number, c.number)
        .set(Service::args, args);
    if (c.info && signed_result(c.info->result_type)) line.set(Service::result, int32_t(c.result));
    else line.set(Service::result, c.result);
    if (std::string_view(status) != "ok") line.set(Service::status, status);
    if (!c.notes.empty()) line.set(Service::info, "{" + c.notes.substr(1) + "}");
    line.fields(std::string(fields));
}

void Services::save(StateWriter &w) const
{
    w.u64(slots_.size());
    for (const Slot &s : slots_) {
        w.u64(s.calls);
        w.u64(s.unmodelled);
    }
    w.u64(unknown_.size());
    for (const auto &[name, n] : unknown_) {
        w.str(name);
        w.u64(n);
    }
    w.u64(total_);
    w.u64(guard_failures_);
}

void Services::load(StateReader &r)
{
    if (r.u64() != slots_.size()) return r.fail();
    for (Slot &s : slots_) {
        s.calls = r.u64();
        s.unmodelled = r.u64();
    }
    unknown_.clear();
    for (uint64_t n = r.count(16); n > 0; n--) {
        std::string name = r.str();
        unknown_[name] = r.u64();
    }
    total_ = r.u64();
    guard_failures_ = r.u64();
}

} // namespace robosim
