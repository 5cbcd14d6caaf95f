#include "sim/services.h"

#include <sstream>
#include <stdexcept>

#include "Internals/ZOPI.h"
#include "sim/clock.h"
#include "sim/sim.h"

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

void Services::handle(std::string_view name, ServiceHandler handler)
{
    if (!find_service(name)) throw std::logic_error("no service named " + std::string(name));
    if (handlers_.count(name)) throw std::logic_error("two handlers for " + std::string(name));
    handlers_.emplace(std::string(name), std::move(handler));
}

bool Services::modelled(std::string_view name) const
{
    return handlers_.count(name) != 0;
}

void Services::on_trap(uint32_t pc)
{
    Machine &m = sim_.machine();
    ServiceCall c;
    c.pc = pc;
    try {
        // The trap number is the svc immediate; in ARM state the low 24 bits
        // of the instruction just executed, in Thumb state its low 8 bits.
        bool thumb = m.reg(UC_ARM_REG_CPSR) & 0x20;
        uint32_t insn_at = pc - (thumb ? 2 : 4);
        uint32_t insn = 0;
        m.memory().read(insn_at, &insn, thumb ? 2 : 4, "the trap instruction");
        insn &= thumb ? 0xFFu : 0xFFFFFFu;
        c.trap = insn;
        c.number = m.reg(UC_ARM_REG_R1);
        c.r0 = m.reg(UC_ARM_REG_R0);
        c.block = m.reg(UC_ARM_REG_R2);
        c.guard = m.reg(UC_ARM_REG_R3);
        c.sp = m.reg(UC_ARM_REG_SP);
        if (c.trap != 0xF0 && c.trap != 0xF1) {
            sim_.end_run(Outcome::UnknownTrap, "trap " + hex32(c.trap) + " is no firmware service trap", insn_at);
            return;
        }
        c.info = find_service(c.trap, c.number);
        m.memory().read(c.block, c.w.data(), 16, "the argument block");
        total_++;
        const std::string name = c.info ? c.info->name : "trap " + hex32(c.trap) + " function " + hex32(c.number);

        if (interceptor_ && interceptor_(c)) {
            counts_[name]++;
            m.set_reg(UC_ARM_REG_R0, c.result);
            trace(c, "intercepted");
            for (auto &o : observers_) o(c);
            return;
        }
        if (c.guard != ZOPI_GUARD_WORD) {
            guard_failures_++;
            sim_.warn_once("guard:" + name, "services",
                           name + " was called with the guard word " + hex32(c.guard) + " instead of " +
                               hex32(ZOPI_GUARD_WORD) + "; refused (" + sim_.where(insn_at) + ")");
            c.result = 0xFFFFFFFFu;
            m.set_reg(UC_ARM_REG_R0, c.result);
            trace(c, "bad guard word");
            for (auto &o : observers_) o(c);
            return;
        }
        counts_[name]++;
        auto h = c.info ? handlers_.find(c.info->name) : handlers_.end();
        const char *status = "ok";
        if (h == handlers_.end()) {
            // Answered harmlessly: r0 = 0, nothing else happens.
            if (not_modelled_[name]++ == 0) {
                sim_.warn("services", name + (c.info ? " is not modelled" : " is no known service") + "; answered with 0 (" +
                                          sim_.where(insn_at) + ")");
            }
            c.result = 0;
            status = "not modelled";
        } else {
            h->second(c);
        }
        sim_.clock().add_service_cost();
        m.set_reg(UC_ARM_REG_R0, c.result);
        trace(c, status);
        for (auto &o : observers_) o(c);
    } catch (const GuestFault &f) {
        std::string name = c.info ? c.info->name : "the trap";
        sim_.end_run(Outcome::BadPointer, name + ": " + f.what(), pc - 4);
    } catch (const std::exception &e) {
        sim_.end_run(Outcome::Internal, std::string("simulator error in a service: ") + e.what(), pc - 4);
    }
}

void Services::trace(const ServiceCall &c, const char *status)
{
    Trace &t = sim_.trace();
    if (!t.enabled()) return;
    std::string args = "{";
    if (c.info) {
        for (size_t i = 0; i < c.info->params.size() && i < 4; i++) {
            if (i) args += ",";
            args += json_string(c.info->params[i]) + ":" + std::to_string(c.w[i]);
        }
    }
    args += "}";
    auto line = t.event("service");
    line.str("service", c.info ? c.info->name : "?")
        .str("trap", c.trap == 0xF0 ? "0xF0" : c.trap == 0xF1 ? "0xF1" : hex32(c.trap))
        .unum("number", c.number)
        .raw("args", args);
    if (c.info && signed_result(c.info->result_type)) line.num("result", int32_t(c.result));
    else line.unum("result", c.result);
    if (std::string_view(status) != "ok") line.str("status", status);
    if (!c.notes.empty()) line.raw("info", "{" + c.notes.substr(1) + "}");
}

} // namespace robosim
