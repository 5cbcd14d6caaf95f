// Per-block callbacks of the block hook (why and how: block_callbacks.h).
#include "sim/core/block_callbacks.h"

#include <cstring>

#include "sim/core/fast_stores.h"

namespace robosim {

namespace {

// In 2.0.1 a hook handle is the address of its record, which keeps the
// callback 40 bytes in and the user data right after it.
constexpr size_t kCallbackOffset = 0x28, kUserOffset = 0x30;

// The choice open on this thread, if any: translation happens on the
// thread that runs the engine.
thread_local BlockCallbacks *open_choice = nullptr;

void *read_pointer(const char *at)
{
    void *p;
    std::memcpy(&p, at, sizeof p);
    return p;
}

} // namespace

bool BlockCallbacks::attach(uc_hook hook, void *callback, void *user, Choose choose, void *context)
{
    detach();
    if (!fast_stores_active() || !hook) return false;
    char *record = reinterpret_cast<char *>(hook);
    if (read_pointer(record + kCallbackOffset) != callback || read_pointer(record + kUserOffset) != user) return false;
    record_ = reinterpret_cast<void **>(record + kCallbackOffset);
    callback_ = callback;
    choose_ = choose;
    context_ = context;
    return true;
}

void BlockCallbacks::detach()
{
    if (record_) set(callback_);
    record_ = nullptr;
}

void BlockCallbacks::set(void *callback)
{
    std::memcpy(record_, &callback, sizeof callback);
}

BlockCallbacks::Open::Open(BlockCallbacks &c) : outer_(open_choice)
{
    open_choice = &c;
}

BlockCallbacks::Open::~Open()
{
    // The library calls the record's callback itself when more than one
    // block hook is installed: it must be the hook's own between translations.
    if (open_choice->record_) open_choice->set(open_choice->callback_);
    open_choice = outer_;
}

// Every translation sets the record, so that one the library left by a
// jump (a fault while translating) chooses for no other block.
BlockCallbacks::Translating::Translating(uint32_t pc) : open_(open_choice)
{
    if (open_ && open_->record_) open_->set(open_->choose_(open_->context_, pc));
}

BlockCallbacks::Translating::~Translating()
{
    if (open_ && open_->record_) open_->set(open_->callback_);
}

} // namespace robosim
