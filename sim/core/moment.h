// A moment of a run: its whole state at a slice boundary, as a snapshot.
// Guest RAM is held page by page; a page that did not change since the
// moment before shares that moment's copy, so a run of snapshots holds
// only the pages written in between.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace robosim {

struct Moment {
    static constexpr size_t kPage = 4096;
    using Page = std::array<uint8_t, kPage>;

    uint64_t time_ns = 0;
    uint64_t instructions = 0;
    std::vector<std::shared_ptr<const Page>> pages; // the machine's RAM blocks in order
    std::string state;                              // registers, the run, every device
    // Parts of the state kept apart and shared with other moments (a moment
    // in memory; one read from a file has its state whole, and none).
    std::vector<std::shared_ptr<const std::string>> shared;
};

} // namespace robosim
