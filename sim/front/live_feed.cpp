#include "sim/front/live_feed.h"

#include <algorithm>
#include <array>

namespace robosim {

bool LiveFeed::shown(std::string_view kind)
{
    static constexpr std::array<std::string_view, 13> kinds = {
        "remote", "motor", "motor_ctrl", "motor_open", "motor_close", "ir",
        "keys", "warning", "end", "audio_start", "audio_stop", "audio_underrun", "debug_print"};
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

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
