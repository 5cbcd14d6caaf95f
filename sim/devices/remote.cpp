#include "sim/devices/remote.h"

namespace robosim::remote {

namespace {

std::shared_ptr<const PsfFont> load_font(const Settings &s)
{
    if (s.font) return s.font;
    return std::make_shared<PsfFont>(PsfFont::load(s.font_path.empty() ? default_remote_font_path() : s.font_path));
}

} // namespace

RemoteModel::RemoteModel(Settings settings)
    : settings_(std::move(settings)), font_(load_font(settings_)), screen_(settings_.width, settings_.height, font_.get())
{
}

std::string RemoteModel::check(const uint8_t *data, size_t size)
{
    return decode_frame(data, size).error;
}

FrameReport RemoteModel::receive_frame(const uint8_t *data, size_t size)
{
    FrameReport r;
    Decoded d = decode_frame(data, size);
    r.sound = d.ok;
    r.error = std::move(d.error);
    r.frame = std::move(d.frame);
    if (!r.sound) return r;
    for (size_t i = 0; i < r.frame.commands.size(); i++) {
        std::string note;
        if (!screen_.draw(r.frame.commands[i], images(), &note)) r.off_screen.push_back(i);
        if (!note.empty()) r.notes.push_back(note);
    }
    drawn_++;
    return r;
}

bool RemoteModel::receive_file(const uint8_t *data, size_t size, std::string *why)
{
    auto packed = parse_packed(data, size, why);
    if (!packed) return false;
    images_ = std::move(packed);
    return true;
}

void RemoteModel::save(StateWriter &w) const
{
    screen_.save(w);
    w.flag(images_.has_value());
    if (images_) {
        w.str(std::string_view(reinterpret_cast<const char *>(images_->bytes.data()), images_->bytes.size()));
        w.u64(images_->files.size());
        for (auto [offset, size] : images_->files) {
            w.u32(offset);
            w.u32(size);
        }
    }
    w.u64(drawn_);
}

void RemoteModel::load(StateReader &r)
{
    screen_.load(r);
    images_.reset();
    if (r.flag()) {
        PackedFile f;
        std::string bytes = r.str();
        f.bytes.assign(bytes.begin(), bytes.end());
        for (uint64_t n = r.count(8); n > 0; n--) {
            uint32_t offset = r.u32();
            f.files.emplace_back(offset, r.u32());
        }
        images_ = std::move(f);
    }
    drawn_ = r.u64();
}

} // namespace robosim::remote
