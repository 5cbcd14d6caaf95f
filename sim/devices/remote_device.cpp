#include "sim/devices/remote_device.h"

#include <cstdio>
#include <filesystem>

#include "sim/devices/camera.h"
#include "sim/core/clock.h"
#include "sim/devices/radio.h"

namespace robosim {

void Remote::show(Control::Snapshot &s) const { s.frames_drawn = model_->frames_drawn(); }

namespace {

const char *code_name(remote::Code c)
{
    static const char *names[] = {"mask_open", "mask_close", "begin",  "show",   "close",  "outline",
                                  "fill",      "text",       "bitmap", "screen", "scroll"};
    return names[static_cast<size_t>(c)];
}

} // namespace

Remote::Remote(Sim &sim) : Device(sim)
{
    Readout &r = sim.readout();
    r.screen = [this] { return picture(); };
    r.screen_scale = [this] { return unsigned(settings.scale); };
    r.font_file = [this] { return settings.font.empty() ? default_remote_font_path() : settings.font; };
}

void Remote::add_options(Options &o)
{
    o.group("Remote control screen");
    o.add("remote-size", "WxH", "size of the remote's screen in pixels (default 160x120)", [this](const std::string &v) {
        size_t x = v.find('x');
        uint64_t w, h;
        if (x == std::string::npos || !parse_uint(v.substr(0, x), w) || !parse_uint(v.substr(x + 1), h) || w == 0 ||
            h == 0 || w > 2048 || h > 2048) {
            return std::string("--remote-size wants WIDTHxHEIGHT, 1 to 2048 each");
        }
        settings.width = w, settings.height = h;
        return std::string();
    });
    o.text("remote-font", "FILE", "PSF console font of the remote's text (default " + default_remote_font_path() + ")",
           settings.font, Options::Input);
    o.text("remote-png", "DIR",
           "write the remote's screen as PNG into DIR after every frame it draws (frame-0001.png, ...) and at the "
           "end of the run (final.png)",
           settings.picture_dir, Options::Output);
    o.add("remote-at", "TIME", "also write the screen at this virtual time (at-TIME.png); may be repeated",
          [this](const std::string &v) {
              uint64_t ns;
              if (!parse_duration(v, ns)) return std::string("--remote-at wants a time such as 1.5s");
              settings.picture_at_ns.push_back(ns);
              return std::string();
          }, Options::Output);
    o.repeatable("remote-at");
    o.number("remote-scale", "N", "pixels of the PNG per screen pixel (default 4)", settings.scale, Options::Output);
}

std::string Remote::start()
{
    if (settings.scale == 0 || settings.scale > 16) return "--remote-scale takes 1 to 16";
    if (!settings.picture_at_ns.empty() && settings.picture_dir.empty()) return "--remote-at needs --remote-png DIR";
    remote::Settings s;
    s.width = static_cast<int>(settings.width);
    s.height = static_cast<int>(settings.height);
    s.font_path = settings.font;
    try {
        model_ = std::make_unique<remote::RemoteModel>(s);
    } catch (const std::exception &e) {
        return std::string("the remote's font: ") + e.what();
    }
    if (!settings.picture_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(settings.picture_dir, ec);
        if (ec) return "cannot make " + settings.picture_dir + ": " + ec.message();
    }

    // The robot's last video frame, as the camera took it back from the
    // per-frame routine, behind transparent pixels.
    model_->camera = sim_.device<Camera>().behind(static_cast<int>(settings.width), static_cast<int>(settings.height));

    Radio &radio = sim_.device<Radio>();
    radio.judge_frames([this](const std::vector<uint8_t> &b) {
        judged_ = remote::decode_frame(b.data(), b.size());
        return judged_.error;
    });
    radio.on_frame([this](const RadioFrame &f) {
        if (!f.sound) {
            rejected_++;
            return;
        }
        if (f.repeat) {
            repeats_++; // acknowledged again, not drawn twice
            return;
        }
        const remote::FrameReport r = model_->receive_frame(std::move(judged_)); // the frame just judged
        if (!r.sound) { // the judge passed it: cannot happen
            sim_.warn("remote", "a frame the radio took as sound was refused: " + r.error);
            return;
        }
        drawn_++;
        std::string codes;
        std::vector<std::string> texts;
        for (const remote::Command &c : r.frame.commands) {
            codes += (codes.empty() ? "" : ",") + std::string(code_name(c.code));
            if (c.code == remote::Code::DrawText) {
                texts_.push_back(c.text.substr(0, c.text.find('\0')));
                texts.push_back(texts_.back());
            }
        }
        using events::Remote;
        sim_.trace()
            .event<Remote>()
            .set(Remote::index, r.frame.index)
            .set(Remote::bytes, f.bytes.size())
            .set(Remote::commands, codes)
            .set(Remote::texts, texts);
        for (const remote::Command &c : r.frame.commands) {
            const remote::PackedFile *images = model_->images();
            if (c.code == remote::Code::DrawBitmap && (!images || c.image >= images->files.size())) {
                sim_.misuse("image index not received",
                            "frame " + std::to_string(r.frame.index) + " draws image " + std::to_string(c.image) +
                                (images ? ", which the remote's packed file (" + std::to_string(images->files.size()) +
                                              " images) does not hold"
                                        : " before any packed-bitmap file reached the remote"),
                            bitmap_.pc ? bitmap_ : sim_.call_site(sim_.caller()));
            }
        }
        bitmap_ = {};
        for (size_t i : r.off_screen) {
            size_t k = 0; // the text command's number in the frame
            for (size_t j = 0; j < i; j++) k += r.frame.commands[j].code == remote::Code::DrawText;
            const remote::Command &c = r.frame.commands[i];
            sim_.misuse("text off the screen",
                        "the text " + json_string(c.text.substr(0, c.text.find('\0'))) + " at (" + std::to_string(c.x) +
                            ", " + std::to_string(c.y) + ") runs past the remote's screen of " +
                            std::to_string(settings.width) + " x " + std::to_string(settings.height) +
                            " pixels (lines wrap at the right boundary, 16 pixels and the line gap lower); what "
                            "lies past it is not drawn",
                        k < text_sites_.size() ? text_sites_[k] : sim_.call_site(sim_.caller()));
        }
        text_sites_.clear();
        for (const std::string &n : r.notes) sim_.warn_once("remote-note:" + n, "remote", n);
        if (!settings.picture_dir.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%04llu.png", static_cast<unsigned long long>(drawn_));
            write_picture(name);
        }
    });
    radio.on_transfer([this](const Transfer &t) {
        const std::string why = model_->receive_file(t.bytes.data(), t.bytes.size());
        if (why.empty()) {
            files_++;
            sim_.trace()
                .event<events::RemoteFile>()
                .set(events::RemoteFile::bytes, t.bytes.size())
                .set(events::RemoteFile::images, model_->images()->files.size());
        } else {
            files_refused_++;
            sim_.warn("remote", "a transferred file is not a packed-bitmap file: " + why);
        }
    });
    watch_runtime();
    for (uint64_t t : settings.picture_at_ns) {
        sim_.clock().schedule(t, *this, 0, t);
    }
    return "";
}

void Remote::write_picture(const std::string &file)
{
    const std::string path = (std::filesystem::path(settings.picture_dir) / file).string();
    try {
        Picture pic = model_->picture();
        if (written_png_.empty() || pic != written_) {
            written_png_ = png_file(pic, static_cast<int>(settings.scale));
            written_ = std::move(pic);
        }
        write_png(path, written_png_);
        pictures_.push_back(path);
        sim_.trace().event<events::RemotePicture>().set(events::RemotePicture::file, file); // in --remote-png's folder
    } catch (const std::exception &e) {
        sim_.warn_once("remote-png", "remote", e.what());
    }
}

// The end of the open frame in CMD_Buf (pCmd), or 0 when no frame is open:
// closed (pCmd at the start) or sealed (CMD_Length set).
uint32_t Remote::open_frame_end() const
{
    if (!cmd_buf_) return 0;
    const GuestMemory &m = sim_.memory();
    uint32_t p = m.read32(p_cmd_);
    uint16_t length = 0;
    m.read(cmd_length_, &length, 2);
    return p > cmd_buf_ && length == 0 ? p : 0;
}

// Misuse the remote's frames alone do not show, read from the runtime's
// frame buffer around its drawing calls: commands that found no room in
// the open frame, outlines of width 0, and (at the end) drawing never shown.
void Remote::watch_runtime()
{
    auto buf = sim_.symbol("CMD_Buf"), p = sim_.symbol("pCmd"), length = sim_.symbol("CMD_Length");
    if (!buf || !p || !length) return;
    cmd_buf_ = *buf, p_cmd_ = *p, cmd_length_ = *length;
    for (const char *name : {"MBX_ROsd_Draw_Rectangle", "MBX_ROsd_Set_Rectangle", "MBX_ROsd_Draw_Text",
                             "MBX_ROsd_Draw_Bitmap", "MBX_ROsd_Set_Screen", "MBX_ROsd_ScrollRectangle",
                             "MBX_ROsd_Yuv_Mask_Open", "MBX_ROsd_Yuv_Mask_Close"}) {
        // Clearing the whole screen before the close is no loss: the close clears it too.
        const std::string_view routine = name;
        const bool drawing = routine != "MBX_ROsd_Set_Screen" && routine.find("Mask") == std::string_view::npos;
        const bool bitmap = routine == "MBX_ROsd_Draw_Bitmap", text = routine == "MBX_ROsd_Draw_Text";
        sim_.on_routine(name, [this, drawing, bitmap, text] {
            const uint32_t end = open_frame_end();
            if (!end) return; // drawing into no frame is another matter
            const Sim::Site site = sim_.call_site(sim_.lr());
            if (drawing && !unshown_.pc) unshown_ = site;
            if (bitmap && !bitmap_.pc) bitmap_ = site;
            if (text && text_sites_.size() < 64) text_sites_.push_back(site);
            // The command went in if pCmd moved.
            sim_.on_return([this, end, site](uint32_t) {
                if (sim_.memory().read32(p_cmd_) != end) return;
                if (dropped_++ == 0) first_drop_ = site;
            });
        });
    }
    sim_.on_routine("MBX_ROsd_Show", [this] {
        report_dropped();
        unshown_ = {};
    });
    sim_.on_routine("MBX_ROsd_Close", [this] {
        report_dropped();
        // The closing frame clears the screen: what it carries is never seen.
        if (unshown_.pc && unshown_bytes()) {
            report_unshown("CloseGraphics sent them with its closing frame, which clears the screen at once");
        }
        unshown_ = {};
    });
    sim_.on_routine("MBX_ROsd_Draw_Rectangle", [this] {
        if (sim_.global32("Linewidth") == 0u) {
            sim_.misuse("rectangle of line width 0",
                        "an outline rectangle on the remote has line width 0 and draws nothing (only SetLineWidth "
                        "sets it; OpenGraphics does not)",
                        sim_.lr());
        }
    });
}

void Remote::report_dropped()
{
    if (!dropped_) return;
    sim_.misuse("remote commands dropped",
                grouped(dropped_) + " drawing command" + (dropped_ == 1 ? "" : "s") +
                    " found no room in the remote's frame of " + std::to_string(ROSD_FRAME_SIZE) +
                    " bytes and were dropped",
                first_drop_);
    dropped_ = 0;
}

// Drawing commands in the open frame, past the open command that
// OpenGraphics puts first; 0 when no frame is open.
uint32_t Remote::unshown_bytes() const
{
    const uint32_t end = open_frame_end();
    if (!end) return 0;
    const uint32_t at = cmd_buf_ + ROSD_COMMANDS_AT;
    uint8_t first = 0;
    sim_.memory().read(at, &first, 1);
    return end - at - (end > at && first == ROSD_CMD_OPEN ? 1 : 0);
}

void Remote::report_unshown(const std::string &why)
{
    sim_.misuse("remote drawing never shown",
                grouped(unshown_bytes()) + " bytes of drawing commands were never shown on the remote: " + why,
                unshown_.pc ? unshown_ : sim_.call_site(sim_.caller()));
}

void Remote::finish()
{
    report_dropped();
    if (unshown_bytes()) report_unshown("no Show (or CloseGraphics) after them before the end");
    if (!settings.picture_dir.empty() && model_) write_picture("final.png");
}

void Remote::summarize(Summary &out) const
{
    if (!drawn_ && !rejected_ && !files_ && !files_refused_) return;
    std::string t = grouped(drawn_) + " frames drawn";
    if (repeats_) t += ", " + grouped(repeats_) + " repeats";
    if (rejected_) t += ", " + grouped(rejected_) + " rejected";
    if (files_ || files_refused_) t += "; " + grouped(files_) + " packed-bitmap files";
    if (!texts_.empty()) t += "; last text \"" + texts_.back() + "\"";
    out.add("remote", t);
    if (!pictures_.empty()) out.add("pictures", grouped(pictures_.size()) + " in " + settings.picture_dir);
}

void Remote::save(StateWriter &w) const
{
    model_->save(w);
    for (const auto *list : {&texts_, &pictures_}) {
        w.u64(list->size());
        for (const std::string &s : *list) w.str(s);
    }
    for (uint64_t v : {drawn_, rejected_, repeats_, files_, files_refused_, dropped_}) w.u64(v);
    for (const Sim::Site *s : {&first_drop_, &unshown_, &bitmap_}) w.u32(s->pc), w.u32(s->app);
    w.u64(text_sites_.size());
    for (const Sim::Site &s : text_sites_) w.u32(s.pc), w.u32(s.app);
}

void Remote::load(StateReader &r)
{
    model_->load(r);
    for (auto *list : {&texts_, &pictures_}) {
        list->clear();
        for (uint64_t n = r.count(8); n > 0; n--) list->push_back(r.str());
    }
    for (uint64_t *v : {&drawn_, &rejected_, &repeats_, &files_, &files_refused_, &dropped_}) *v = r.u64();
    for (Sim::Site *s : {&first_drop_, &unshown_, &bitmap_}) s->pc = r.u32(), s->app = r.u32();
    text_sites_.clear();
    for (uint64_t n = r.count(8); n > 0; n--) {
        Sim::Site s;
        s.pc = r.u32();
        s.app = r.u32();
        text_sites_.push_back(s);
    }
}

std::function<void()> Remote::timed(uint32_t, uint64_t t)
{
    return [this, t] { write_picture("at-" + seconds_text(t) + "s.png"); };
}

} // namespace robosim
