#include "sim/front/live_feed.h"

namespace robosim {

namespace {

// What live.js reads of them: the texts of warnings, the end and debug prints.
std::vector<events::Reads> page_reads()
{
    using namespace events;
    return {reads<Remote>(), reads<Motor>(), reads<MotorCtrl>(), reads<MotorOpen>(), reads<MotorClose>(), reads<Ir>(),
            reads<events::Keys>(), reads(Warning::source, Warning::message), reads(End::message), reads<AudioStart>(),
            reads<AudioStop>(), reads<AudioUnderrun>(), reads(DebugPrint::text, DebugPrint::where)};
}
const events::Listener kPageListener("the live page", page_reads());

} // namespace

const events::Listener &LiveFeed::listener() { return kPageListener; }

void LiveFeed::push(std::string json)
{
    std::lock_guard lock(mutex_);
    ring_.push_back(std::move(json));
    if (ring_.size() > capacity_) {
        ring_.pop_front();
        first_++;
    }
    changed_.notify_all();
}

void LiveFeed::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

uint64_t LiveFeed::oldest() const
{
    std::lock_guard lock(mutex_);
    return first_;
}

LiveFeed::Batch LiveFeed::read(uint64_t cursor, std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return closed_ || cursor < first_ + ring_.size(); });
    Batch b;
    b.closed = closed_;
    if (cursor < first_) {
        b.lagged = true;
        b.next = cursor;
        return b;
    }
    for (uint64_t i = cursor - first_; i < ring_.size(); i++) b.events.push_back(ring_[i]);
    b.next = first_ + ring_.size();
    return b;
}

} // namespace robosim
