// The one trap dispatcher. Decodes every trap (trap number from the svc
// immediate, function number from r1, the four argument words from the
// block at r2, the guard word in r3) and hands it to the handler that a
// device model registered for that service. The service table comes from
// Internals/ZOPI_services.h, the same table the stubs are built from.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/state.h"

namespace robosim {

class Sim;

struct ServiceInfo {
    unsigned trap;     // 0xF0 or 0xF1
    unsigned number;   // function number in r1
    std::string name;  // "ZOPI_FS_FileOpen"
    std::string result_type;
    std::vector<std::string> params; // names of the argument words the stub takes
    bool private_stub; // local to the stub module
};

const std::vector<ServiceInfo> &service_table();
const ServiceInfo *find_service(unsigned trap, unsigned number);
const ServiceInfo *find_service(std::string_view name);

struct ServiceCall {
    const ServiceInfo *info = nullptr; // null when the number is in no table
    unsigned trap = 0;
    unsigned number = 0;
    uint32_t r0 = 0;    // as the stub left it (argument word 0)
    uint32_t block = 0; // r2: address of the argument block
    uint32_t guard = 0; // r3
    uint32_t sp = 0;    // stack pointer at the trap
    uint32_t pc = 0;    // address of the instruction after the trap
    uint32_t lr = 0;    // the stub's return address: who called the service
    std::array<uint32_t, 4> w{}; // the argument block
    uint32_t result = 0; // r0 on return

    int32_t arg(int i) const { return int32_t(w[size_t(i)]); }
    void set_result(int64_t v) { result = uint32_t(v); }
    // Extra fields for the trace line: a decoded path, a byte count, ...
    void note(std::string_view key, std::string_view text);
    void note(std::string_view key, int64_t value);
    std::string notes; // JSON members, each starting with a comma
};

using ServiceHandler = std::function<void(ServiceCall &)>;

class Services {
public:
    explicit Services(Sim &sim);

    // One handler per service, by the stub's name. Throws on an unknown name
    // or a second handler, so a typo fails at start-up.
    void handle(std::string_view name, ServiceHandler handler);
    bool modelled(std::string_view name) const;

    // Sees every call first (tests); returning true answers it, with
    // call.result, instead of the model.
    void intercept(std::function<bool(ServiceCall &)> fn) { interceptor_ = std::move(fn); }
    // Sees every call after it was answered.
    void observe(std::function<void(const ServiceCall &)> fn) { observers_.push_back(std::move(fn)); }

    // The trap hook: pc is the address after the svc instruction.
    void on_trap(uint32_t pc);

    // The call being served, or null between calls.
    const ServiceCall *current() const { return current_; }

    uint64_t calls() const { return total_; }
    // Calls answered, by service; calls of services without a model.
    std::map<std::string, uint64_t> counts() const;
    std::map<std::string, uint64_t> not_modelled() const;
    uint64_t guard_failures() const { return guard_failures_; }

    // The counts, for snapshots of the run.
    void save(StateWriter &w) const;
    void load(StateReader &r);

private:
    std::string trace_fields_; // the last call's fields for the trace
    // One slot per service of the table, found by trap and number without
    // any string work on the way.
    struct Slot {
        const ServiceInfo *info = nullptr;
        ServiceHandler handler;
        uint64_t calls = 0;
        uint64_t unmodelled = 0;
    };
    Slot *slot(unsigned trap, unsigned number);
    void answered(ServiceCall &c, const char *status);
    void trace(const ServiceCall &c, const char *status);
    Sim &sim_;
    std::vector<Slot> slots_;
    std::function<bool(ServiceCall &)> interceptor_;
    std::vector<std::function<void(const ServiceCall &)>> observers_;
    std::map<std::string, uint64_t> unknown_; // function numbers in no table
    static constexpr size_t kUnknownKept = 16;
    uint64_t total_ = 0;
    uint64_t guard_failures_ = 0;
    const ServiceCall *current_ = nullptr;
};

} // namespace robosim
