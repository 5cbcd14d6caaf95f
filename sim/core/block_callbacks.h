// A cheaper callback of the block hook for the blocks that need less.
//
// On Unicorn 2.0.1, when a single block hook is installed, each translated
// block calls its callback directly, with the user data compiled in: both
// are read from the hook's record while the block is translated. So the
// callback a block calls can differ from block to block: the replaced
// translation function (fast_stores.cpp) asks, for each block it
// translates, which callback the block should call, and puts it in the
// record for that one translation.
//
// This depends on that build's record layout, so it acts only where stores
// take the fast path (the same exact version) and the record holds the
// callback and user data where that version keeps them. Otherwise every
// block calls the hook's own callback.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>

namespace robosim {

class BlockCallbacks {
public:
    // The callback for the block at pc: the hook's own or another of the same type.
    using Choose = void *(*)(void *context, uint32_t pc);

    // False, and nothing chosen, unless the choice can be made in this
    // process. The hook must stay installed while attached.
    bool attach(uc_hook hook, void *callback, void *user, Choose choose, void *context);
    void detach();
    bool attached() const { return record_ != nullptr; }

    // Blocks translated on this thread while it lives are chosen for (it nests).
    class Open {
    public:
        explicit Open(BlockCallbacks &c);
        ~Open();
        Open(const Open &) = delete;
        Open &operator=(const Open &) = delete;

    private:
        BlockCallbacks *outer_;
    };

    // From the replaced translation function, around one translation.
    class Translating {
    public:
        explicit Translating(uint32_t pc);
        ~Translating();
        Translating(const Translating &) = delete;
        Translating &operator=(const Translating &) = delete;

    private:
        BlockCallbacks *open_;
    };

private:
    void set(void *callback);
    void **record_ = nullptr; // where the record keeps its callback
    void *callback_ = nullptr;
    Choose choose_ = nullptr;
    void *context_ = nullptr;
};

} // namespace robosim
