#include "sim/core/history.h"

#include <algorithm>
#include <cstring>

namespace robosim {

History::History() : page_bytes_(std::make_shared<uint64_t>(0)), zero_(std::make_shared<Moment::Page>()) {}

std::shared_ptr<const Moment::Page> History::page(const uint8_t *bytes)
{
    // Most of RAM is never written: one shared page of zeros stands for it.
    if (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, Moment::kPage - 1) == 0) return zero_;
    auto *p = new Moment::Page;
    std::memcpy(p->data(), bytes, Moment::kPage);
    *page_bytes_ += Moment::kPage;
    std::shared_ptr<uint64_t> count = page_bytes_;
    return std::shared_ptr<const Moment::Page>(p, [count](const Moment::Page *q) {
        *count -= Moment::kPage;
        delete q;
    });
}

std::shared_ptr<const std::string> History::part(const void *bytes, size_t n)
{
    auto *s = new std::string(static_cast<const char *>(bytes), n);
    *page_bytes_ += n;
    std::shared_ptr<uint64_t> count = page_bytes_;
    return std::shared_ptr<const std::string>(s, [count](const std::string *q) {
        *count -= q->size();
        delete q;
    });
}

void History::add(Moment m)
{
    state_bytes_ += m.state.size();
    moments_.push_back(std::move(m));
    thin();
}

const Moment *History::at_or_before(uint64_t t_ns, uint64_t instructions) const
{
    const Moment *found = nullptr;
    for (const Moment &m : moments_) {
        if (m.time_ns > t_ns || (m.time_ns == t_ns && m.instructions > instructions)) break;
        found = &m;
    }
    return found;
}

const Moment *History::before_count(uint64_t instructions) const
{
    const Moment *found = nullptr;
    for (const Moment &m : moments_) {
        if (m.instructions > instructions) break;
        found = &m;
    }
    return found;
}

void History::drop_after(uint64_t t_ns, uint64_t instructions)
{
    reached_ns_ = t_ns;
    while (!moments_.empty() && (moments_.back().time_ns > t_ns ||
                                 (moments_.back().time_ns == t_ns && moments_.back().instructions > instructions))) {
        state_bytes_ -= moments_.back().state.size();
        moments_.pop_back();
    }
}

void History::thin()
{
    while (moments_.size() > 2 && held() > settings.bytes) {
        const uint64_t now = moments_.back().time_ns;
        size_t drop = 1;
        double best = 0;
        for (size_t i = 1; i + 1 < moments_.size(); i++) {
            double gap = double(moments_[i + 1].time_ns - moments_[i - 1].time_ns);
            double age = double(now - moments_[i].time_ns) + 1;
            double score = gap / age;
            if (i == 1 || score < best) {
                best = score;
                drop = i;
            }
        }
        state_bytes_ -= moments_[drop].state.size();
        moments_.erase(moments_.begin() + long(drop));
    }
}

} // namespace robosim
