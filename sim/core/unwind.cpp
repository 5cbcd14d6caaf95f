#include "sim/core/unwind.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <libelf.h>

#include <cstdlib>

namespace robosim {

// libdw keeps pointers into the ELF bytes and the Elf handle for as long as
// the frame table lives, so the three live together.
struct Unwinder::State {
    std::vector<char> bytes;
    Elf *elf = nullptr;
    Dwarf *dwarf = nullptr;
    Dwarf_CFI *cfi = nullptr; // owned by dwarf
    ~State()
    {
        if (dwarf) dwarf_end(dwarf);
        if (elf) elf_end(elf);
    }
};

std::string Unwinder::read(const std::vector<uint8_t> &elf)
{
    state_.reset();
    if (elf_version(EV_CURRENT) == EV_NONE) return "libelf is out of date";
    auto s = std::make_shared<State>();
    s->bytes.assign(elf.begin(), elf.end());
    s->elf = elf_memory(s->bytes.data(), s->bytes.size());
    if (!s->elf) return std::string("reading the ELF file: ") + elf_errmsg(-1);
    // .debug_frame belongs to the debug information (dwarf_getcfi_elf reads
    // only .eh_frame, which the images do not have).
    s->dwarf = dwarf_begin_elf(s->elf, DWARF_C_READ, nullptr);
    s->cfi = s->dwarf ? dwarf_getcfi(s->dwarf) : nullptr;
    if (s->cfi) state_ = std::move(s); // no table: an image built without -g
    return "";
}

namespace {

struct Result {
    uint32_t v;
    bool value; // v is the register's value, not the address it is saved at
};

// The few DWARF expressions call-frame rules are made of: a register plus
// an offset, the frame's address plus an offset, constants and sums, a
// register that holds the value.
std::optional<Result> evaluate(const Dwarf_Op *ops, size_t n, const Unwinder::Regs &regs, std::optional<uint32_t> cfa)
{
    if (n == 1 && ops[0].atom >= DW_OP_reg0 && ops[0].atom <= DW_OP_reg15) return Result{regs[ops[0].atom - DW_OP_reg0], true};
    if (n == 1 && ops[0].atom == DW_OP_regx) {
        if (ops[0].number > 15) return std::nullopt;
        return Result{regs[ops[0].number], true};
    }
    bool value = false;
    uint32_t stack[8];
    size_t depth = 0;
    auto push = [&](uint32_t v) {
        if (depth == 8) return false;
        stack[depth++] = v;
        return true;
    };
    for (size_t i = 0; i < n; i++) {
        const Dwarf_Op &op = ops[i];
        bool ok = true;
        if (op.atom >= DW_OP_breg0 && op.atom <= DW_OP_breg15) {
            ok = push(regs[op.atom - DW_OP_breg0] + uint32_t(int32_t(op.number)));
        } else if (op.atom >= DW_OP_lit0 && op.atom <= DW_OP_lit31) {
            ok = push(uint32_t(op.atom - DW_OP_lit0));
        } else if (op.atom == DW_OP_bregx) {
            if (op.number > 15) return std::nullopt;
            ok = push(regs[op.number] + uint32_t(int32_t(op.number2)));
        } else if (op.atom == DW_OP_call_frame_cfa) {
            ok = cfa && push(*cfa);
        } else if (op.atom == DW_OP_constu || op.atom == DW_OP_consts || op.atom == DW_OP_const1u ||
                   op.atom == DW_OP_const1s || op.atom == DW_OP_const2u || op.atom == DW_OP_const2s ||
                   op.atom == DW_OP_const4u || op.atom == DW_OP_const4s) {
            ok = push(uint32_t(op.number));
        } else if (op.atom == DW_OP_plus_uconst) {
            if (!depth) return std::nullopt;
            stack[depth - 1] += uint32_t(op.number);
        } else if (op.atom == DW_OP_stack_value && i + 1 == n) {
            value = true;
        } else if (op.atom == DW_OP_plus || op.atom == DW_OP_minus) {
            if (depth < 2) return std::nullopt;
            const uint32_t b = stack[--depth];
            stack[depth - 1] = op.atom == DW_OP_plus ? stack[depth - 1] + b : stack[depth - 1] - b;
        } else {
            return std::nullopt;
        }
        if (!ok) return std::nullopt;
    }
    if (depth == 0) return std::nullopt;
    return Result{stack[depth - 1], value};
}

} // namespace

bool Unwinder::step(Regs &regs, bool innermost, const Read32 &read32) const
{
    if (!state_) return false;
    // A return address may be just past the routine's last instruction (a
    // call that never returns): the call itself is in the caller's table.
    const uint32_t pc = regs[15] & ~1u;
    const uint32_t look = innermost ? pc : pc - 1;
    Dwarf_Frame *frame = nullptr;
    if (dwarf_cfi_addrframe(state_->cfi, look, &frame) != 0) return false;
    struct Free {
        Dwarf_Frame *f;
        ~Free() { std::free(f); }
    } owned{frame};

    Dwarf_Op *ops = nullptr;
    size_t n = 0;
    if (dwarf_frame_cfa(frame, &ops, &n) != 0) return false;
    const std::optional<Result> at = evaluate(ops, n, regs, std::nullopt);
    if (!at) return false;
    const uint32_t cfa = at->v;
    const int ra = dwarf_frame_info(frame, nullptr, nullptr, nullptr);
    if (ra < 0 || ra > 15) return false;

    Regs caller = regs;
    for (int r = 0; r < 16; r++) {
        if (r == 13 || r == 15) continue; // the frame's address, and the return address below
        Dwarf_Op mem[3];
        ops = nullptr;
        n = 0;
        const int kind = dwarf_frame_register(frame, r, mem, &ops, &n);
        if (kind < 0 || n == 0) continue; // unchanged, or not recoverable
        const std::optional<Result> v = evaluate(ops, n, regs, cfa);
        if (!v) return false;
        if (kind == 1 || v->value) {
            caller[size_t(r)] = v->v;
        } else {
            const std::optional<uint32_t> saved = read32(v->v);
            if (!saved) return false;
            caller[size_t(r)] = *saved;
        }
    }
    caller[13] = cfa;
    caller[15] = caller[size_t(ra)];
    if (caller[15] == regs[15] && caller[13] == regs[13]) return false; // no progress
    regs = caller;
    return true;
}

} // namespace robosim
