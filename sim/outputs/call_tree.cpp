#include "sim/outputs/call_tree.h"

#include <algorithm>

namespace robosim {

int CallTree::function_of(uint32_t address)
{
    const Symbol *s = machine_.image().symbol_at(address);
    std::string name = s ? s->name : machine_.region_name(address);
    if (name.empty()) name = hex32(address);
    uint32_t entry = s ? s->address & ~1u : address;
    for (size_t i = 0; i < names_.size(); i++) {
        if (names_[i] == name && entries_[i] == entry) return int(i);
    }
    names_.push_back(name);
    entries_.push_back(entry);
    return int(names_.size() - 1);
}

CallTree::CallTree(Machine &m)
    : machine_(m), ir_(m.instructions()), cycles_(m.cycles() - m.memory_cycles())
{
}

const CallTree::Note &CallTree::note(const BlockInfo &b)
{
    const size_t i = b.index;
    if (i >= notes_.size()) notes_.resize(i + 1);
    Note &n = notes_[i];
    if (n.fn < 0) {
        n.fn = function_of(b.address);
        n.entry = entries_[size_t(n.fn)] == b.address;
        uint32_t last = 0;
        n.direct_branch = b.size >= 4 && machine_.memory().peek(b.address + b.size - 4, &last, 4) &&
                          (last & 0x0E000000) == 0x0A000000 && last >> 28 != 0xF;
        n.target = b.address + b.size + 4 + uint32_t(int32_t(last << 8) >> 6);
    }
    return n;
}

// Falling through never moves between routines, nor does a B to a place
// inside a routine; anything else may.
bool CallTree::follows(const BlockInfo &b)
{
    const Note &n = note(b);
    if (b.timing.exit == BlockExit::Fall) return false;
    if (b.timing.exit != BlockExit::Branch || !n.direct_branch) return true;
    const Symbol *s = machine_.image().symbol_at(n.target);
    return !s || (s->address & ~1u) == n.target;
}

int CallTree::child(int parent, int fn, uint32_t site)
{
    if (parent >= 0) {
        Node &p = nodes_[size_t(parent)];
        // A routine mostly calls the same one again from the same place.
        if (p.last_kid >= 0 && nodes_[size_t(p.last_kid)].fn == fn && nodes_[size_t(p.last_kid)].site == site) return p.last_kid;
        for (int k : p.kids) {
            if (nodes_[size_t(k)].fn == fn && nodes_[size_t(k)].site == site) return p.last_kid = k;
        }
    } else {
        for (size_t k = 0; k < nodes_.size(); k++) {
            if (nodes_[k].parent < 0 && nodes_[k].fn == fn) return int(k);
        }
    }
    Node n;
    n.fn = fn;
    n.parent = parent;
    n.site = site;
    nodes_.push_back(n);
    int id = int(nodes_.size() - 1);
    if (parent >= 0) {
        nodes_[size_t(parent)].kids.push_back(id);
        nodes_[size_t(parent)].last_kid = id;
    }
    return id;
}

// The first block of a run slice: the main program going on, or a routine
// the firmware calls starting afresh on its own stack.
void CallTree::start_context(const Note &n)
{
    const uint32_t sp = machine_.reg(UC_ARM_REG_SP);
    stack_ = &stacks_[sp > kInterruptStackBase && sp <= kInterruptStackTop ? 1 : 0];
    if (stack_->empty() || (n.entry && (machine_.reg(UC_ARM_REG_LR) & ~1u) == kReturnAddress)) {
        stack_->clear();
        int root = child(-1, n.fn, 0);
        nodes_[size_t(root)].calls++;
        stack_->push_back({root, kReturnAddress, sp});
    }
}

void CallTree::on_block(const BlockInfo &now, const BlockInfo *before, uint64_t instructions, uint64_t cycles)
{
    if (before == &now && top_ >= 0 && now.timing.exit != BlockExit::Call) return; // a loop of one block
    charge(instructions, cycles); // what ran before this block: the routine on top until now
    const Note &n = notes_[now.index]; // made when the block was first seen (follows())
    if (!before || stack_->empty()) { // a slice's first block, or the first since the tree began
        start_context(n);
    } else {
        Note &from = notes_[before->index];
        const uint32_t after = before->address + before->size;
        const BlockExit exit = before->timing.exit;
        const bool inside = exit == BlockExit::Fall || after == now.address ||
                            (exit == BlockExit::Branch && !n.entry && from.direct_branch);
        if (!inside) moved(n, now.address, after, exit, from);
    }
    top_ = stack_->back().node;
}

void CallTree::restart()
{
    nodes_.clear();
    for (std::vector<Frame> &s : stacks_) s.clear();
    stack_ = &stacks_[0];
    top_ = -1;
    for (Note &n : notes_) n.caller = n.callee = -1;
    ir_ = machine_.instructions();
    cycles_ = machine_.cycles() - machine_.memory_cycles();
}

void CallTree::settle()
{
    charge(machine_.instructions(), machine_.cycles() - machine_.memory_cycles());
}

void CallTree::charge(uint64_t ir, uint64_t cycles)
{
    if (top_ >= 0) {
        nodes_[size_t(top_)].ir += ir - ir_;
        nodes_[size_t(top_)].cycles += cycles - cycles_;
    }
    ir_ = ir;
    cycles_ = cycles;
}

// A call, a return, or a tail call; `from` is the block before.
inline void CallTree::moved(const Note &n, uint32_t address, uint32_t after, BlockExit exit, Note &from)
{
    std::vector<Frame> &st = *stack_;
    if (exit == BlockExit::Call) {
        const uint32_t sp = machine_.reg(UC_ARM_REG_SP);
        while (st.size() > 1 && st.back().sp < sp) st.pop_back(); // left unseen
        // A call site mostly calls the same routine from the same context.
        const int parent = st.back().node;
        int k = from.callee;
        if (from.caller != parent || nodes_[size_t(k)].fn != n.fn) {
            k = child(parent, n.fn, after - 4);
            from.caller = parent;
            from.callee = k;
        }
        nodes_[size_t(k)].calls++;
        st.push_back({k, after, sp});
        return;
    }
    size_t depth = st.size();
    if (!from.direct_branch) {
        if (depth > 1 && st.back().ret == address) { // the commonest: the top routine returns
            st.pop_back();
            return;
        }
        while (depth > 1 && st[depth - 1].ret != address) depth--;
    } else {
        depth = 1;
    }
    if (depth > 1) {
        st.resize(depth - 1); // returned from more than one
    } else if (n.entry && nodes_[size_t(st.back().node)].fn != n.fn) {
        const Node &old = nodes_[size_t(st.back().node)];
        const int parent = old.parent;
        const uint32_t site = old.site;
        int k = child(parent, n.fn, site);
        nodes_[size_t(k)].calls++;
        st.back().node = k;
    }
}

} // namespace robosim
