// The live page's event feed: one JSON object per change. The run thread
// puts in the trace events a page shows; the live view adds its own (state,
// log lines). Every event-stream client reads the feed at its own pace from
// one bounded ring: a client that falls a whole ring behind is dropped, and
// nobody waits for a client.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/events.h"

namespace robosim {

class LiveFeed {
public:
    explicit LiveFeed(size_t capacity = 4096) : capacity_(capacity) {}

    // The trace events that go to the page, with the fields the page
    // (live_page/live.js) reads.
    static const events::Listener &listener();
    static bool shown(std::string_view kind) { return listener().wants(kind); }

    void push(std::string json);
    // Stops every reader.
    void close();

    struct Batch {
        std::vector<std::string> events;
        uint64_t next = 0;   // the cursor to read from next
        bool lagged = false; // events after the cursor were already dropped
        bool closed = false;
    };
    // The events from `cursor` on, waiting up to `wait` for the first one.
    Batch read(uint64_t cursor, std::chrono::milliseconds wait);
    // A new reader starts here: the oldest event still kept.
    uint64_t oldest() const;

private:
    size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> ring_;
    uint64_t first_ = 0; // sequence number of ring_.front()
    bool closed_ = false;
};

} // namespace robosim
