// The remote control as a device of the simulator (Remote), around its model
// (remote::RemoteModel, sim/devices/remote.h): the radio hands it every frame, its
// decoder decides which are sound (only those are acknowledged), and it
// draws them on its screen, with bitmaps from the last packed-bitmap file
// transferred. Behind transparent pixels it shows the robot's last video
// frame (black while no per-frame routine delivers any). Pictures of the
// screen are written as PNG after every drawn frame and at times asked for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/devices/remote.h"
#include "sim/core/sim.h"

namespace robosim {

class Remote : public Device {
public:
    struct Settings {
        uint64_t width = MBX_REMOTE_WIDTH, height = MBX_REMOTE_HEIGHT; // the runtime's text settings assume this size
        std::string font;                   // PSF font; default default_remote_font_path()
        std::string picture_dir;            // --remote-png: pictures go here
        std::vector<uint64_t> picture_at_ns; // --remote-at: pictures at these times too
        uint64_t scale = 4;                 // each screen pixel becomes scale x scale
    } settings;

    explicit Remote(Sim &sim);
    const char *name() const override { return "remote"; }
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    std::function<void()> timed(uint32_t tag, uint64_t arg) override;
    void add_options(Options &o) override;
    std::string start() override;
    void finish() override;
    void summarize(Summary &out) const override;
    void show(Control::Snapshot &s) const override;

    remote::RemoteModel &model() { return *model_; }
    Picture picture() const { return model_->picture(); }
    // Texts of the text commands drawn, in order.
    const std::vector<std::string> &texts() const { return texts_; }
    const std::vector<std::string> &pictures() const { return pictures_; } // files written

private:
    void write_picture(const std::string &file);
    void watch_runtime();
    uint32_t open_frame_end() const;
    uint32_t unshown_bytes() const;
    void report_dropped();
    void report_unshown(const std::string &why);
    std::unique_ptr<remote::RemoteModel> model_;
    remote::Decoded judged_; // the frame the link's check decoded last, drawn from here
    std::vector<std::string> texts_, pictures_;
    // The picture written last and its file: the final picture is most often
    // the last frame's, and encoding is what a picture costs.
    Picture written_;
    std::vector<uint8_t> written_png_;
    uint64_t drawn_ = 0, rejected_ = 0, repeats_ = 0, files_ = 0, files_refused_ = 0;
    // The runtime's frame buffer (its globals CMD_Buf, pCmd, CMD_Length),
    // for the misuse reports; 0 when the image has none.
    uint32_t cmd_buf_ = 0, p_cmd_ = 0, cmd_length_ = 0;
    uint64_t dropped_ = 0;      // drawing commands dropped from the open frame
    Sim::Site first_drop_;      // the call that dropped the first of them
    Sim::Site unshown_;         // the first drawing since the last Show (pc 0: none)
    Sim::Site bitmap_;          // the first image drawn since the last frame went out
    std::vector<Sim::Site> text_sites_; // the text commands drawn since, in order (the first 64)
};

} // namespace robosim
