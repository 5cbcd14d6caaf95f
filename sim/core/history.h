// The run's history: moments taken every so often while a front end that
// can rewind is attached (or when asked), within a bound on the memory they
// hold. Over the bound, older moments are thinned out first, so that recent
// ones stay dense: a moment goes when the gap its removal leaves is the
// smallest against its age. The first moment is kept to the last.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/core/moment.h"

namespace robosim {

class History {
public:
    struct Settings {
        uint64_t bytes = 256ull << 20; // --history
        uint64_t every_ns = 100000000; // --snapshot-every
    } settings;

    History();
    // Pages for a new moment: counted while any moment holds them.
    std::shared_ptr<const Moment::Page> page(const uint8_t *bytes);
    // A part of a state kept apart: counted, as pages are, while any moment holds it.
    std::shared_ptr<const std::string> part(const void *bytes, size_t n);

    void add(Moment m);
    bool empty() const { return moments_.empty(); }
    size_t size() const { return moments_.size(); }
    const Moment *latest() const { return moments_.empty() ? nullptr : &moments_.back(); }
    const Moment *earliest() const { return moments_.empty() ? nullptr : &moments_.front(); }
    // The latest moment at or before t (by time, then by instruction count).
    const Moment *at_or_before(uint64_t t_ns, uint64_t instructions = UINT64_MAX) const;
    // The latest moment at or before an instruction count.
    const Moment *before_count(uint64_t instructions) const;
    // A new branch from t on: the moments after it are dropped.
    void drop_after(uint64_t t_ns, uint64_t instructions);
    // Bytes held: distinct pages and parts, and the states.
    uint64_t held() const { return *page_bytes_ + state_bytes_; }
    const std::vector<Moment> &moments() const { return moments_; }
    // The latest time the run has reached on this branch (a seek back can go forward to it again).
    uint64_t reached_ns() const { return reached_ns_; }
    void reached(uint64_t t_ns) { reached_ns_ = std::max(reached_ns_, t_ns); }

private:
    void thin();
    std::vector<Moment> moments_; // by time
    std::shared_ptr<uint64_t> page_bytes_;
    uint64_t state_bytes_ = 0;
    uint64_t reached_ns_ = 0;
    std::shared_ptr<const Moment::Page> zero_;
};

} // namespace robosim
