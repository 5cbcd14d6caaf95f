// Saved moments: robosim IMAGE --save-at TIME FILE writes the run's whole
// state at the first slice boundary at or after virtual time TIME (the run
// goes on, or ends as --max-time says); robosim --resume FILE [options]
// runs on from it in a fresh process. The file names the image, the font
// and the input files by their digests, the options the run was given, and
// holds the card folder whole; a resumed run gets those options (one given
// on the command line takes the place of the saved one, so outputs can go
// elsewhere), and the card folder must be new or empty. A file made by
// another build of the simulator, of an image or input that has changed
// since, or damaged, is refused, saying why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/front_end.h"
#include "sim/core/sim.h"
#include "sim/front/recording.h"

namespace robosim {

struct MomentFile {
    std::string emulator;
    Recording::File image, font;
    std::vector<Recording::File> input_files;
    std::vector<Options::Given> options;
    Moment moment;

    std::string write(const std::string &path) const;
    // "" or why the file is refused (damaged, not a saved moment).
    static std::string read(const std::string &path, History &pages, MomentFile &out);
};

class SavedMoments : public FrontEnd {
public:
    // Adds --save-at and --resume (for --help: take_arguments reads them).
    explicit SavedMoments(Sim &sim);
    const char *name() const override { return "saved moments"; }
    bool enabled() const override { return !saves_.empty() || resuming(); }
    std::string start() override;
    void finish() override;
    void summarize(Summary &out) const override;

    // Takes --save-at TIME FILE and --resume FILE out of args; with
    // --resume, reads the file and turns args into the saved run's.
    // "" or why not.
    std::string take_arguments(std::vector<std::string> &args, const Options &options);
    bool resuming() const { return !resume_.empty(); }
    // After the image is loaded: checks the digests and puts the run at the moment.
    std::string resume();

private:
    Sim &sim_;
    struct Save {
        uint64_t at_ns;
        std::string path;
        bool done = false;
        uint64_t saved_ns = UINT64_MAX;
    };
    void boundary();
    std::vector<Save> saves_;
    std::string resume_;
    MomentFile file_;
};

} // namespace robosim
