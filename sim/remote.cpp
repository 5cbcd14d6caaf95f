#include "remote.h"

namespace robosim::remote {

namespace {

std::shared_ptr<const PsfFont> load_font(const Settings &s)
{
    if (s.font) return s.font;
    return std::make_shared<PsfFont>(PsfFont::load(s.font_path.empty() ? default_remote_font_path() : s.font_path));
}

} // namespace

RemoteControl::RemoteControl(Settings settings)
    : settings_(std::move(settings)), font_(load_font(settings_)),
      screen_(settings_.width, settings_.height, font_.get()), dice_(settings_.link.seed)
{
}

// Raw generator output against a threshold: the same on every platform.
bool RemoteControl::chance(double p)
{
    if (p <= 0) return false;
    if (p >= 1) return true;
    return dice_() < static_cast<uint32_t>(p * 4294967296.0);
}

FrameReport RemoteControl::receive_frame(const uint8_t *data, size_t size)
{
    FrameReport r;
    r.number = ++frames_;
    r.size = size;
    if (chance(settings_.link.drop_frames)) {
        if (on_frame) on_frame(r);
        return r;
    }
    r.arrived = true;
    Decoded d = decode_frame(data, size);
    r.sound = d.ok;
    r.error = d.error;
    r.frame = std::move(d.frame);
    if (r.sound) {
        // A retransmission of the frame just drawn: the first acknowledgement
        // was lost, so acknowledge again without drawing twice.
        r.repeat = r.frame.index == last_drawn_;
        if (!r.repeat) {
            for (const Command &c : r.frame.commands) {
                std::string note;
                screen_.draw(c, images(), &note);
                if (!note.empty()) r.notes.push_back(note);
            }
            last_drawn_ = r.frame.index;
        }
        if (!chance(settings_.link.drop_acks)) {
            r.acked = true;
            pending_ = r.frame.index;
            pending_polls_ = settings_.link.ack_delay;
            has_pending_ = true;
            if (pending_polls_ == 0) {
                ack_ = pending_;
                has_pending_ = false;
            }
        }
    }
    if (on_frame) on_frame(r);
    return r;
}

uint32_t RemoteControl::poll_ack()
{
    // The first ack_delay polls after a frame still read the old index.
    if (has_pending_) {
        if (pending_polls_ == 0) {
            ack_ = pending_;
            has_pending_ = false;
        } else {
            pending_polls_--;
        }
    }
    return ack_;
}

bool RemoteControl::receive_file(const uint8_t *data, size_t size, std::string *why)
{
    if (chance(settings_.link.drop_files)) {
        if (why) *why = "dropped on the link";
        return false;
    }
    auto packed = parse_packed(data, size, why);
    if (!packed) return false;
    images_ = std::move(packed);
    return true;
}

} // namespace robosim::remote
