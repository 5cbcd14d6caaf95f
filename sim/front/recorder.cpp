#include "sim/front/recorder.h"

#include <filesystem>

#include "sim/core/control.h"

namespace robosim {

namespace {

const events::Listener kListener("the recorder", {events::reads(events::Load::image)}, events::Listener::All);

} // namespace

const events::Listener &Recorder::listener() { return kListener; }

Recorder::Recorder(Sim &sim) : sim_(sim) { add_options(sim.options()); }

void Recorder::add_options(Options &o)
{
    o.group("Record and replay");
    o.text("record", "FILE",
           "keep the run in FILE: options, image and font digests, the card folder at the start, every input as "
           "it was applied, the events; robosim --replay FILE runs it again",
           settings.file, Options::Output);
}

// The events from the very first: the devices' starts trace some (the
// world's start pose) before the recorder's own start.
std::string Recorder::attach(const std::string &)
{
    if (settings.file.empty()) return "";
    if (std::string err = check_output_file(settings.file, "--record"); !err.empty()) return err;
    sim_.control().subscribe([this](uint64_t, std::string_view kind, const std::string &line) {
        if (kind == events::Load::name) {
            // The image as loaded; the load event comes right after the devices started.
            rec_.image.option = "image";
            rec_.image.path = listener().read(kind, line).get(events::Load::image);
            std::string why;
            rec_.image.sha256 = sha256_file(rec_.image.path, &why);
        }
        if (too_long_) return;
        event_bytes_ += line.size() + 1;
        if (event_bytes_ > Recording::kMaxEventBytes || rec_.events.size() == Recording::kMaxEvents) {
            too_long_ = true;
            rec_.events = {};
            return;
        }
        rec_.events.push_back(line);
    });
    return "";
}

// The card as the devices left it at the start (--card-file's copies in it).
std::string Recorder::start()
{
    if (settings.file.empty()) return "";
    rec_.emulator = emulator_version();
    std::error_code ec;
    rec_.folder = std::filesystem::current_path(ec).string();
    // Paths the run reads are kept absolute, so that the replay finds them
    // from any folder; a value that names no file (--camera pattern) stays.
    const Options &options = sim_.options();
    auto absolute = [](const std::string &path) { return std::filesystem::absolute(path).lexically_normal().string(); };
    for (const Options::Given &g : options.given()) {
        if (g.first == "record") continue;
        rec_.options.push_back(g);
        std::vector<std::string> files;
        if (options.role(g.first) == Options::Input && !g.second.empty() && options.files(g.first, g.second, files).empty() &&
            !files.empty()) {
            rec_.options.back().second = absolute(g.second);
        }
    }
    std::string err;
    rec_.font = {"font", absolute(sim_.readout().font_file()), ""};
    rec_.font.sha256 = sha256_file(rec_.font.path, &err);
    if (err.empty()) err = Recording::digest_inputs(options, rec_.options, rec_.input_files);
    if (err.empty()) err = Recording::read_card(sim_.readout().card_folder(), rec_.card);
    return err;
}

void Recorder::finish()
{
    if (settings.file.empty()) return;
    if (too_long_) {
        return sim_.output_failed("--record " + settings.file + ": the run's events pass 256 MiB or " +
                                  grouped(Recording::kMaxEvents) + " events, more than a recording holds; not written");
    }
    rec_.inputs = sim_.control().inputs();
    const RunResult &r = sim_.result();
    rec_.status = r.status();
    rec_.end_ns = r.time_ns;
    rec_.instructions = r.instructions;
    rec_.message = r.message;
    if (std::string err = rec_.write(settings.file); !err.empty()) sim_.output_failed("--record: " + err);
}

// The inputs come from the control interface's log, which the snapshot
// holds; the events seen so far are cut back to that moment.
void Recorder::save(StateWriter &w) const { w.u64(rec_.events.size()); }

void Recorder::load(StateReader &r)
{
    uint64_t n = r.u64();
    if (r.rewinding() && n <= rec_.events.size()) rec_.events.resize(size_t(n));
}

} // namespace robosim
