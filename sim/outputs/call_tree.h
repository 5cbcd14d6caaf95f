// A shadow call stack kept from the blocks that run, and the tree of
// calling contexts it grows: each node a routine reached along one path of
// calls, with the instructions and cycles spent in it and how often it was
// entered. A block that ends in BL or BLX enters a routine; a branch to a
// return address on the stack leaves every routine above it; a branch to
// another routine's entry replaces the routine (a tail call). A routine
// the firmware calls (lr at its return address) is a root of its own, and
// so is the main program. Routines that leave without being seen to are
// dropped at the next call whose stack pointer lies above their frame.
// Only blocks that can call, return or tail-call are followed; the
// routine on top is charged what the machine counted since the last move.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/machine.h"

namespace robosim {

class CallTree : public BlockObserver {
public:
    struct Node {
        int fn = -1;       // into names()
        int parent = -1;   // -1: a root
        uint32_t site = 0; // the call instruction in the parent
        uint64_t ir = 0, cycles = 0, calls = 0;
        std::vector<int> kids;
        int last_kid = -1; // the kid found last
    };

    explicit CallTree(Machine &m);
    bool follows(const BlockInfo &b) override;
    void on_block(const BlockInfo &now, const BlockInfo *before, uint64_t instructions, uint64_t cycles) override;
    // Charges the routine on top with what ran since the last move; the
    // nodes are up to date after it.
    void settle();
    // Forgets every node (the run was put back to an earlier moment):
    // what runs next starts afresh.
    void restart();

    const std::vector<Node> &nodes() const { return nodes_; }
    const std::vector<std::string> &names() const { return names_; }
    // Each function's entry address (the start of its symbol).
    const std::vector<uint32_t> &entries() const { return entries_; }
    // The function (into names()) a code address lies in.
    int function_of(uint32_t address);

private:
    struct Frame {
        int node;
        uint32_t ret; // where a return lands
        uint32_t sp;  // the stack pointer at the call
    };
    struct Note {
        int fn = -1;
        bool entry = false;         // the block starts its function
        bool direct_branch = false; // it ends in B (a branch to a fixed address)
        uint32_t target = 0;        // where that branch goes
        int caller = -1, callee = -1; // the node it last called from, and the one it called
    };
    const Note &note(const BlockInfo &b);
    int child(int parent, int fn, uint32_t site);
    void start_context(const Note &n);
    void moved(const Note &n, uint32_t address, uint32_t after, BlockExit exit, Note &from);
    void charge(uint64_t ir, uint64_t cycles);

    Machine &machine_;
    std::vector<Node> nodes_;
    std::vector<std::string> names_;
    std::vector<uint32_t> entries_;
    std::vector<Note> notes_; // by block index
    std::vector<Frame> stacks_[2]; // the main program, the per-frame routine's stack
    std::vector<Frame> *stack_ = &stacks_[0];
    int top_ = -1;                     // the node charged for what runs now
    uint64_t ir_ = 0, cycles_ = 0;     // the machine's counts when it became the top
};

} // namespace robosim
