#include "sim/front/replay.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "sim/core/sim.h"

namespace robosim {

namespace {

// Options the replay does not take from the recording: outputs (a
// recording may come from anyone, so a replay writes only where its own
// command line says), front ends (its inputs come from the recording, and
// it runs as fast as it can), how the person who recorded watched
// (--quiet), and the card, which the recording holds as it was at the
// start (--card-file's copies included).
bool not_replayed(const Options &options, const std::string &name)
{
    const Options::Role role = options.role(name);
    return role == Options::Output || role == Options::FrontEnd || name == "card" || name == "card-file" ||
           name == "quiet";
}

// An event that says an output was written, not what the run did: a replay
// writes its own outputs or none, so these are not compared.
bool output_note(std::string_view line)
{
    static const std::string note = "\"kind\":" + json_string(events::RemotePicture::name);
    return line.find(note) != std::string_view::npos;
}

std::string input_text(const Control::Input &in)
{
    char what[32];
    if (in.kind == Control::Input::DropAck) std::snprintf(what, sizeof what, "%u", in.count);
    else std::snprintf(what, sizeof what, "0x%X", in.mask);
    return std::string(Control::Input::kind_name(in.kind)) + " " + what + " from " + (in.source.empty() ? "?" : in.source);
}

} // namespace

Replay::Replay(Sim &sim) : sim_(sim)
{
    Options &o = sim.options();
    o.group("Record and replay");
    // Taken off the command line before it is applied (take()).
    o.text("replay", "FILE",
           "run a recording again: its options, image and card (in a fresh folder), its inputs at their times; "
           "options given beside it replace the recorded ones",
           file_, Options::FrontEnd);
    o.boolean("replay-check", "with --replay: compare every event with the recording's, report the first that departs",
              check_, Options::FrontEnd);
}

std::string Replay::take(std::vector<std::string> &args)
{
    const Options &options = sim_.options();
    std::vector<Options::Given> all, given;
    std::vector<std::string> positional;
    if (std::string err = options.split(args, all, positional); !err.empty()) return err;
    for (const Options::Given &g : all) {
        if (g.first == "replay") file_ = g.second;
        else if (g.first == "replay-check") check_ = true;
        else given.push_back(g);
    }
    if (file_.empty()) {
        if (check_) return "--replay-check goes with --replay FILE";
        return "";
    }
    active_ = true;
    if (std::string err = Recording::read(file_, rec_); !err.empty()) return err;
    if (rec_.emulator != emulator_version()) {
        return file_ + " was recorded with another simulator: " + rec_.emulator + "; this is " + emulator_version();
    }
    if (positional.size() > 1) return "give at most one image with --replay";
    auto named = [&given](const std::string &name) {
        for (const auto &g : given) {
            if (g.first == name) return true;
        }
        return false;
    };
    std::vector<Options::Given> run;
    for (const Options::Given &g : rec_.options) {
        if (!named(g.first) && !not_replayed(options, g.first)) run.push_back(g);
    }
    for (const Options::Given &g : given) {
        if (g.first == "card") card_ = g.second;
        else if (g.first == "card-file") return "--card-file does not go with --replay: the recording holds the card";
        else run.push_back(g);
    }
    if (card_.empty()) {
        std::string t = (std::filesystem::temp_directory_path() / "robosim-replay-XXXXXX").string();
        if (!mkdtemp(t.data())) return "cannot make a card folder for the replay";
        card_ = t;
        made_card_ = true;
    }
    run.emplace_back("card", card_);
    args = options.arguments(run);
    args.insert(args.begin(), positional.empty() ? recorded_path(rec_.image.path) : positional[0]);
    return "";
}

// A relative path of the recording that is not found from here: from the
// folder the recording was made in.
std::string Replay::recorded_path(const std::string &path) const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (path.empty() || fs::path(path).is_absolute() || fs::exists(path, ec) || rec_.folder.empty()) return path;
    const fs::path there = fs::path(rec_.folder) / path;
    return fs::exists(there, ec) ? there.string() : path;
}

std::string Replay::attach(const std::string &image)
{
    // The trace names the image as the recording did.
    if (image != rec_.image.path && recorded_path(rec_.image.path) == image) sim_.settings().image_name = rec_.image.path;
    std::string err = prepare(image);
    std::error_code ec;
    if (!err.empty() && made_card_) std::filesystem::remove(card_, ec); // still empty: nothing was written
    return err;
}

std::string Replay::prepare(const std::string &image)
{
    Sim &sim = sim_;
    std::string err;
    const std::string digest = sha256_file(image, &err);
    if (!err.empty()) return err;
    if (digest != rec_.image.sha256) {
        return file_ + " was recorded with another image: " + rec_.image.path + " had sha256 " +
               rec_.image.sha256.substr(0, 16) + "..., " + image + " has " + digest.substr(0, 16) + "...";
    }
    std::vector<Recording::File> now;
    if (err = Recording::digest_inputs(sim.options(), sim.options().given(), now); !err.empty()) return err;
    std::vector<Recording::File> recorded = rec_.input_files;
    recorded.push_back(rec_.font);
    const std::string font = sha256_file(rec_.font.path, &err);
    now.push_back({"font", rec_.font.path, font});
    for (const Recording::File &r : recorded) {
        for (const Recording::File &n : now) {
            if (n.option == r.option && n.path == r.path && n.sha256 != r.sha256) {
                return file_ + ": the " + r.option + " file " + r.path + " has changed since the recording";
            }
        }
    }
    if (err = Recording::write_card(card_, rec_.card); !err.empty()) return err;
    if (!sim.settings().quiet) {
        std::cerr << "robosim: replaying " << file_ << " with the card in " << card_
                  << (made_card_ ? " (removed at the end; --card DIR keeps it)" : "") << "\n";
    }

    Control &control = sim.control();
    control.set_replaying();
    for (size_t i = 0; i < rec_.inputs.size(); i++) {
        control.at_time_now(rec_.inputs[i].time_ns, [this, &sim, i] {
            const Control::Input &in = rec_.inputs[i];
            if (check_ && sim.machine().instructions() != in.instructions) {
                depart(seen_, "input " + std::to_string(i + 1) + " (" + input_text(in) + ") at " + seconds_text(in.time_ns) +
                                  " s comes at instruction " + grouped(sim.machine().instructions()) +
                                  "; the recording had it at instruction " + grouped(in.instructions));
            }
            sim.control().replay_input_now(in);
        });
    }
    if (check_) {
        control.subscribe([this](uint64_t, std::string_view kind, const std::string &line) {
            if (kind == events::RemotePicture::name) return;
            while (seen_ < rec_.events.size() && output_note(rec_.events[seen_])) seen_++;
            const uint64_t i = seen_++;
            if (departed_) return;
            if (i >= rec_.events.size()) depart(i, "the recording ends here; this run goes on:\n  this run: " + line);
            else if (line != rec_.events[i]) depart(i, "\n  recorded: " + rec_.events[i] + "\n  this run: " + line);
        });
    }
    return "";
}

void Replay::depart(uint64_t index, const std::string &what)
{
    if (departed_) return;
    departed_ = true;
    departure_ = "event " + std::to_string(index + 1) + ": " + what;
}

int Replay::report(std::ostream &out, int status)
{
    if (made_card_) {
        std::error_code ec;
        std::filesystem::remove_all(card_, ec);
    }
    const RunResult &r = sim_.result();
    if (!check_) return status;
    while (seen_ < rec_.events.size() && output_note(rec_.events[seen_])) seen_++;
    if (!departed_ && seen_ < rec_.events.size()) {
        depart(seen_, "this run ended here; the recording goes on:\n  recorded: " + rec_.events[seen_]);
    }
    if (!departed_ && r.status() != rec_.status) {
        depart(seen_, "the run ended with status " + std::to_string(r.status()) + "; the recording with " +
                          std::to_string(rec_.status));
    }
    if (departed_) {
        out << "replay of " << file_ << " departs from the recording at " << departure_ << "\n";
        return 1;
    }
    out << "replay of " << file_ << ": the run is the recording's (" << grouped(seen_) << " events, exit status "
        << r.status() << ")\n";
    return 0;
}

} // namespace robosim
