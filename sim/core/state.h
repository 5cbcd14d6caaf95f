// A run's whole state written out and read back, for snapshots of a run
// (rewinding, saved moments). Each part (the machine, the run, every
// device) writes its fields in a fixed order and reads them back in the
// same order; the bytes are the host's and only this build reads them.
//
// Reading never runs past the end: a short or damaged state reads as
// zeros and marks the reader failed, and the caller refuses it as a whole.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace robosim {

// How a state is to be read back.
enum class StateUse {
    Rewind, // into the run that wrote it: its open outputs are cut back to that moment
    Resume, // into a fresh run (a saved moment): outputs start afresh from there
};

// Bytes that states in memory share while they stay the same: a device's
// large part that seldom changes (the remote's screen) is copied once, not
// into every moment.
using SharedBytes = std::shared_ptr<const std::string>;
using KeepBytes = std::function<SharedBytes(const void *p, size_t n)>;

class StateWriter {
public:
    // For a file the card is written whole; in memory only what the run
    // changed. Given `keep`, shared() bytes are kept apart (in memory only).
    explicit StateWriter(bool for_file = false, KeepBytes keep = {}) : for_file_(for_file), keep_(std::move(keep)) {}
    bool for_file() const { return for_file_; }

    void u8(uint8_t v) { raw(&v, 1); }
    void u32(uint32_t v) { raw(&v, 4); }
    void u64(uint64_t v) { raw(&v, 8); }
    void i64(int64_t v) { raw(&v, 8); }
    void f64(double v) { raw(&v, 8); }
    void flag(bool v) { u8(v ? 1 : 0); }
    void str(std::string_view s)
    {
        u64(s.size());
        raw(s.data(), s.size());
    }
    void raw(const void *p, size_t n) { data_.append(static_cast<const char *>(p), n); }
    // What follows, up to end_part(), as str() would write it, written in
    // place rather than copied in.
    size_t begin_part()
    {
        u64(0);
        return data_.size();
    }
    void end_part(size_t begun)
    {
        const uint64_t n = data_.size() - begun;
        std::memcpy(data_.data() + begun - 8, &n, 8);
    }
    void reserve(size_t n) { data_.reserve(n); }
    // n bytes at p, of which `kept` holds the copy last kept (or nothing).
    // Kept apart, the state holds the copy's number: `kept`'s own copy
    // while the bytes are the same, else a new one. Otherwise as raw().
    void shared(const void *p, size_t n, SharedBytes &kept)
    {
        if (!keep_) return raw(p, n);
        if (!kept || kept->size() != n || std::memcmp(kept->data(), p, n) != 0) kept = keep_(p, n);
        u64(shared_.size());
        shared_.push_back(kept);
    }
    const std::string &data() const { return data_; }
    std::string take() { return std::move(data_); }
    std::vector<SharedBytes> take_shared() { return std::move(shared_); }

private:
    std::string data_;
    bool for_file_;
    KeepBytes keep_;
    std::vector<SharedBytes> shared_;
};

class StateReader {
public:
    // `shared`: the bytes kept apart, when the writer was given a keeper.
    StateReader(std::string_view data, StateUse use, const std::vector<SharedBytes> *shared = nullptr)
        : data_(data), use_(use), shared_(shared)
    {
    }
    StateUse use() const { return use_; }
    const std::vector<SharedBytes> *shared_parts() const { return shared_; }
    bool rewinding() const { return use_ == StateUse::Rewind; }

    uint8_t u8() { return get<uint8_t>(); }
    uint32_t u32() { return get<uint32_t>(); }
    uint64_t u64() { return get<uint64_t>(); }
    int64_t i64() { return get<int64_t>(); }
    double f64() { return get<double>(); }
    bool flag() { return u8() != 0; }
    std::string str()
    {
        uint64_t n = u64();
        if (n > data_.size() - at_) {
            failed_ = true;
            at_ = data_.size();
            return "";
        }
        std::string s(data_.substr(at_, size_t(n)));
        at_ += size_t(n);
        return s;
    }
    void raw(void *p, size_t n)
    {
        if (n > data_.size() - at_) {
            failed_ = true;
            at_ = data_.size();
            std::memset(p, 0, n);
            return;
        }
        std::memcpy(p, data_.data() + at_, n);
        at_ += n;
    }
    // What StateWriter::shared() wrote: n bytes.
    void shared(void *p, size_t n)
    {
        if (!shared_) return raw(p, n);
        const uint64_t i = u64();
        if (i >= shared_->size() || (*shared_)[i]->size() != n) {
            failed_ = true;
            std::memset(p, 0, n);
            return;
        }
        std::memcpy(p, (*shared_)[i]->data(), n);
    }
    // The next n bytes in place (empty, and the reader failed, past the end).
    std::string_view bytes(size_t n)
    {
        if (n > data_.size() - at_) {
            failed_ = true;
            at_ = data_.size();
            return {};
        }
        std::string_view v = data_.substr(at_, n);
        at_ += n;
        return v;
    }
    // A count of items that each take at least `each` bytes: a damaged count
    // larger than what is left fails instead of allocating.
    uint64_t count(size_t each = 1)
    {
        uint64_t n = u64();
        if (each && n > (data_.size() - at_) / each) {
            failed_ = true;
            at_ = data_.size();
            return 0;
        }
        return n;
    }
    void fail() { failed_ = true; }
    bool failed() const { return failed_; }
    bool at_end() const { return at_ == data_.size(); }

private:
    template <class T> T get()
    {
        T v{};
        raw(&v, sizeof v);
        return v;
    }
    std::string_view data_;
    size_t at_ = 0;
    StateUse use_;
    const std::vector<SharedBytes> *shared_;
    bool failed_ = false;
};

} // namespace robosim
