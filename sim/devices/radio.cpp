#include "sim/devices/radio.h"

#include "Internals/layout/remote_frame.h"
#include "sim/core/clock.h"

namespace robosim {

namespace {
constexpr uint32_t kMaxSend = 0x10000; // far beyond the 2048-byte frame buffer
}

Radio::Radio(Sim &sim) : Device(sim)
{
    Services &s = sim.services();
    s.handle("ZOPI_OpenRfVideo", [this](ServiceCall &) { open_ = true; });
    s.handle("ZOPI_CloseRfVideo", [this](ServiceCall &) { open_ = false; });
    s.handle("ZOPI_SendRfVideo", [this](ServiceCall &c) {
        uint32_t n = c.w[1];
        if (n > kMaxSend) {
            sim_.warn_once("radio-long", "radio", "a send of " + std::to_string(n) + " bytes was refused");
            c.set_result(-1);
            return;
        }
        if (!open_) sim_.warn_once("radio-closed", "radio", "bytes were sent while the video channel was closed");
        const uint8_t *p = sim_.memory().span(c.w[0], n, "the send buffer");
        receive(std::vector<uint8_t>(p, p + n));
        const RadioFrame &f = frames_.back();
        c.note("bytes", n);
        if (f.lost) c.note("delivery", "lost");
        else if (f.sound) c.note("index", f.index);
        else c.note("problem", f.problem);
    });
    s.handle("ZOPI_GetCmdAck", [this](ServiceCall &c) {
        polls_++;
        c.set_result(acknowledged());
    });
    s.handle("ZOPI_TransFile", [this](ServiceCall &c) {
        const uint8_t *p = sim_.memory().span(c.w[0], c.w[1], "the transfer buffer");
        bool delivered = true;
        if (settings.refuse_transfers) {
            settings.refuse_transfers--;
            delivered = false;
        }
        transfers_sent_++;
        transfers_delivered_ += delivered;
        Transfer t{sim_.clock().now(), {}, delivered, c.w[1]};
        if (delivered && !transfer_consumers_.empty()) {
            t.bytes.assign(p, p + c.w[1]);
            for (auto &fn : transfer_consumers_) fn(t);
            t.bytes.clear();
            t.bytes.shrink_to_fit();
        }
        transfers_.push_back(std::move(t));
        if (transfers_.size() > kKept) transfers_.pop_front();
        c.note("bytes", c.w[1]);
        c.set_result(delivered ? 1 : 0);
    });
}

// Frames are kept for tests and reports, the most recent ones only.
void Radio::keep(RadioFrame f)
{
    kept_bytes_ += f.bytes.size();
    frames_.push_back(std::move(f));
    while (frames_.size() > 1 && (frames_.size() > kKept || kept_bytes_ > kKeptBytes)) {
        kept_bytes_ -= frames_.front().bytes.size();
        frames_.pop_front();
    }
}

void Radio::receive(std::vector<uint8_t> bytes)
{
    RadioFrame f;
    f.time_ns = sim_.clock().now();
    f.bytes = std::move(bytes);
    sends_++;
    if (settings.drop_all || settings.drop > 0) {
        if (settings.drop > 0) settings.drop--;
        f.lost = true;
        lost_++;
        sim_.trace().event<events::Radio>().set(events::Radio::frame, "lost").set(events::Radio::bytes, f.bytes.size());
        keep(std::move(f));
        return;
    }
    f.problem = judge_ ? judge_(f.bytes) : "no remote control receives frames";
    f.sound = f.problem.empty();
    if (f.sound) {
        f.index = f.bytes[ROSD_INDEX_AT];
        f.repeat = f.index == last_sound_;
        last_sound_ = f.index;
        if (settings.drop_all_acks || settings.drop_acks > 0) {
            if (settings.drop_acks > 0) settings.drop_acks--;
            f.ack_lost = true;
            acks_lost_++;
        } else {
            acks_.emplace_back(f.time_ns + settings.ack_delay_ns, f.index);
        }
    } else {
        unsound_++;
        sim_.warn_once("radio-unsound:" + f.problem, "radio", "the remote rejected a frame: " + f.problem);
    }
    using events::Radio;
    sim_.trace()
        .event<Radio>()
        .set(Radio::frame, f.sound ? "sound" : "rejected")
        .set(Radio::bytes, f.bytes.size())
        .set(Radio::index, f.index)
        .set(Radio::ack_lost, f.ack_lost);
    sound_ += f.sound;
    keep(std::move(f));
    for (auto &fn : frame_consumers_) fn(frames_.back());
}

uint8_t Radio::acknowledged()
{
    uint64_t now = sim_.clock().now();
    while (!acks_.empty() && acks_.front().first <= now) {
        ack_ = acks_.front().second;
        acks_.pop_front();
        sim_.trace().event<events::Ack>().set(events::Ack::index, ack_);
    }
    return ack_;
}

void Radio::add_options(Options &o)
{
    o.group("Radio link");
    o.add("radio-drop", "N|all", "lose the first N frame sends (or all of them) on the way to the remote",
          [this](const std::string &v) {
              if (v == "all") {
                  settings.drop_all = true;
                  return std::string();
              }
              if (!parse_uint(v, settings.drop)) return std::string("--radio-drop wants a number or \"all\"");
              return std::string();
          });
    o.add("drop-acks", "N|all", "lose the acknowledgements of the first N sound frames (or all of them)",
          [this](const std::string &v) {
              if (v == "all") {
                  settings.drop_all_acks = true;
                  return std::string();
              }
              if (!parse_uint(v, settings.drop_acks)) return std::string("--drop-acks wants a number or \"all\"");
              return std::string();
          });
    o.duration("ack-delay", "time from a frame's arrival until its acknowledgement shows (default 0)",
               settings.ack_delay_ns);
    o.number("refuse-transfers", "N", "refuse the first N file transfers to the remote (default 0)",
             settings.refuse_transfers);
}

void Radio::summarize(Summary &out) const
{
    if (!sends_ && !transfers_sent_) return;
    std::string t = grouped(sends_) + " frames sent, " + grouped(sound_) + " sound";
    if (lost_) t += ", " + grouped(lost_) + " lost";
    if (unsound_) t += ", " + grouped(unsound_) + " rejected";
    if (acks_lost_) t += ", " + grouped(acks_lost_) + " acknowledgements lost";
    t += "; " + grouped(polls_) + " acknowledgement polls";
    out.add("radio", t);
    if (transfers_sent_) {
        out.add("transfers",
                grouped(transfers_sent_) + " file transfers, " + grouped(transfers_delivered_) + " delivered");
    }
}

void Radio::save(StateWriter &w) const
{
    w.u64(settings.drop_acks); // inputs add to it
    w.u64(frames_.size());
    for (const RadioFrame &f : frames_) {
        w.u64(f.time_ns);
        w.str(std::string_view(reinterpret_cast<const char *>(f.bytes.data()), f.bytes.size()));
        w.flag(f.lost);
        w.flag(f.sound);
        w.u8(f.index);
        w.flag(f.repeat);
        w.flag(f.ack_lost);
        w.str(f.problem);
    }
    w.u64(transfers_.size());
    for (const Transfer &t : transfers_) {
        w.u64(t.time_ns);
        w.str(std::string_view(reinterpret_cast<const char *>(t.bytes.data()), t.bytes.size()));
        w.flag(t.delivered);
        w.u32(t.size);
    }
    w.u64(kept_bytes_);
    for (uint64_t v : {sound_, transfers_sent_, transfers_delivered_, sends_, lost_, unsound_, polls_, acks_lost_}) w.u64(v);
    w.u64(acks_.size());
    for (auto [t, index] : acks_) {
        w.u64(t);
        w.u8(index);
    }
    w.u8(ack_);
    w.i64(last_sound_);
    w.flag(open_);
}

void Radio::load(StateReader &r)
{
    auto bytes = [&r] {
        std::string s = r.str();
        return std::vector<uint8_t>(s.begin(), s.end());
    };
    settings.drop_acks = r.u64();
    frames_.clear();
    for (uint64_t n = r.count(30); n > 0; n--) {
        RadioFrame f;
        f.time_ns = r.u64();
        f.bytes = bytes();
        f.lost = r.flag();
        f.sound = r.flag();
        f.index = r.u8();
        f.repeat = r.flag();
        f.ack_lost = r.flag();
        f.problem = r.str();
        frames_.push_back(std::move(f));
    }
    transfers_.clear();
    for (uint64_t n = r.count(21); n > 0; n--) {
        Transfer t;
        t.time_ns = r.u64();
        t.bytes = bytes();
        t.delivered = r.flag();
        t.size = r.u32();
        transfers_.push_back(std::move(t));
    }
    kept_bytes_ = size_t(r.u64());
    for (uint64_t *v : {&sound_, &transfers_sent_, &transfers_delivered_, &sends_, &lost_, &unsound_, &polls_, &acks_lost_}) {
        *v = r.u64();
    }
    acks_.clear();
    for (uint64_t n = r.count(9); n > 0; n--) {
        uint64_t t = r.u64();
        acks_.emplace_back(t, r.u8());
    }
    ack_ = r.u8();
    last_sound_ = int(r.i64());
    open_ = r.flag();
}

} // namespace robosim
