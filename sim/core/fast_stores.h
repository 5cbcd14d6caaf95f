// Guest stores at the speed of loads on Unicorn 2.0.1.
//
// That build never clears the not-dirty flag of a writable page, so every
// guest store leaves the inline fast path for a helper that looks for
// translated code to invalidate (and allocates while doing so): a store
// costs about forty loads. fast_stores.cpp replaces three of the library's
// internal functions, which it calls through its own symbol table, so that
// pages holding no translated code are marked clean when they enter the
// emulator's TLB, and pages that get code are taken out of the TLB again so
// that stores into them take the checking path (self-modifying code, code
// written into data and then run). Read-only pages, memory-mapped registers,
// write hooks and watchpoints keep their own slow path: only an entry that
// is plain writable RAM with nothing but the not-dirty flag is changed.
//
// The replacement depends on that exact build's internals, so it acts only
// when the library reports version 2.0.1 at run time, and is compiled in
// only when the build found 2.0.1 (ROBOSIM_FAST_STORES). Any other version
// runs the library's own path untouched.
//
// A write hook added after code was translated is not seen by that code
// until the translated code is dropped (the machine drops it whenever its
// hooks change).
//
// The same replacement keeps a record of the pages guest stores can have
// reached (StoreRecord), so that putting a snapshot back costs what the
// run wrote since, not the whole RAM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace robosim {

// Whether stores take the fast path in this process (the build has the
// replacement and the library is the version it was made for).
bool fast_stores_active();

// The 4 KiB pages of guest addresses [0, end) that may have been written
// since the record was last cleared. A guest store reaches memory only
// through an entry of the emulator's TLB, and every entry is made by the
// function replaced here: while the record is open on the thread running
// the engine, each writable page entered is noted, and clear() flushes the
// TLB so that no older entry can carry a store past the record. Pages that
// were only read count too. Host writes are noted by the caller. Without
// the replacement nothing is known, and every page counts as written.
class StoreRecord {
public:
    static constexpr uint32_t kPage = 4096;
    explicit StoreRecord(uint32_t end);
    bool exact() const { return exact_; }
    void note(uint64_t address, uint64_t size);
    bool written(size_t page) const { return !exact_ || pages_[page] != 0; }
    // Those pages, once cleared (every page is written before).
    const std::vector<uint32_t> &listed() const { return list_; }
    void clear();

    // Notes the entries made on this thread while it lives (it nests).
    class Open {
    public:
        explicit Open(StoreRecord &r);
        ~Open();
        Open(const Open &) = delete;
        Open &operator=(const Open &) = delete;

    private:
        StoreRecord *outer_;
    };

    // From the replaced function: a writable entry of this engine's processor.
    void entered(const void *cpu, uint64_t address, uint64_t size)
    {
        cpu_ = cpu;
        note(address, size);
    }

private:
    bool exact_;
    const void *cpu_ = nullptr; // the engine's processor, learnt from its first entry
    std::vector<uint8_t> pages_;
    std::vector<uint32_t> list_; // the pages set in pages_ since clear()
};

} // namespace robosim
