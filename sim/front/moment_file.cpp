#include "sim/front/moment_file.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/core/clock.h"

namespace robosim {

namespace {

using json = nlohmann::json;

// The file: this line, the header (JSON, one line), the pages (a byte 0 for
// a page of zeros, 1 and the page's bytes otherwise), the state, and a last
// line with the SHA-256 of everything before it.
constexpr const char *kMagic = "robosim saved moment 1\n";

json file_json(const Recording::File &f) { return {{"option", f.option}, {"path", f.path}, {"sha256", f.sha256}}; }

Recording::File file_of(const json &j)
{
    return {j.at("option").get<std::string>(), j.at("path").get<std::string>(), j.at("sha256").get<std::string>()};
}

std::string font_path(Sim &sim) { return sim.readout().font_file(); }

} // namespace

std::string MomentFile::write(const std::string &path) const
{
    json h;
    h["emulator"] = emulator;
    h["image"] = file_json(image);
    h["font"] = file_json(font);
    h["input_files"] = json::array();
    for (const auto &f : input_files) h["input_files"].push_back(file_json(f));
    h["options"] = json::array();
    for (const auto &[name, value] : options) h["options"].push_back({name, value});
    h["time_ns"] = moment.time_ns;
    h["instructions"] = moment.instructions;
    h["pages"] = moment.pages.size();
    std::string bytes = kMagic + h.dump() + "\n";
    for (const auto &p : moment.pages) {
        const bool zero = (*p)[0] == 0 && std::memcmp(p->data(), p->data() + 1, Moment::kPage - 1) == 0;
        bytes += char(zero ? 0 : 1);
        if (!zero) bytes.append(reinterpret_cast<const char *>(p->data()), Moment::kPage);
    }
    bytes += moment.state;
    bytes += "\nsha256 " + sha256_hex(bytes) + "\n";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) return "cannot write the saved moment " + path + ": " + std::strerror(errno);
    return "";
}

std::string MomentFile::read(const std::string &path, History &pages, MomentFile &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read " + path + ": " + std::strerror(errno);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    if (bytes.rfind(kMagic, 0) != 0) return path + " is not a saved moment of robosim";
    const size_t tail = bytes.rfind("\nsha256 ");
    if (tail == std::string::npos || bytes.size() - tail != 8 + 64 + 1 || bytes.back() != '\n' ||
        sha256_hex(std::string_view(bytes).substr(0, tail)) != bytes.substr(tail + 8, 64)) {
        return path + " is damaged: its digest does not match its contents";
    }
    const size_t header_end = bytes.find('\n', std::strlen(kMagic));
    try {
        const json h = json::parse(bytes.substr(std::strlen(kMagic), header_end - std::strlen(kMagic)));
        out.emulator = h.at("emulator").get<std::string>();
        out.image = file_of(h.at("image"));
        out.font = file_of(h.at("font"));
        for (const auto &f : h.at("input_files")) out.input_files.push_back(file_of(f));
        for (const auto &o : h.at("options")) out.options.emplace_back(o.at(0).get<std::string>(), o.at(1).get<std::string>());
        out.moment.time_ns = h.at("time_ns").get<uint64_t>();
        out.moment.instructions = h.at("instructions").get<uint64_t>();
        size_t at = header_end + 1;
        const std::vector<uint8_t> zeros(Moment::kPage, 0);
        for (uint64_t n = h.at("pages").get<uint64_t>(); n > 0; n--) {
            if (at >= tail) return path + " is damaged: its memory is cut short";
            const char kind = bytes[at++];
            if (kind == 0) {
                out.moment.pages.push_back(pages.page(zeros.data()));
            } else {
                if (kind != 1 || tail - at < Moment::kPage) return path + " is damaged: its memory is cut short";
                out.moment.pages.push_back(pages.page(reinterpret_cast<const uint8_t *>(bytes.data() + at)));
                at += Moment::kPage;
            }
        }
        out.moment.state = bytes.substr(at, tail - at);
    } catch (const json::exception &e) {
        return path + " is not a saved moment of robosim: " + e.what();
    }
    return "";
}

SavedMoments::SavedMoments(Sim &sim) : sim_(sim)
{
    Options &o = sim.options();
    // Taken out of the command line before the options are parsed (take()):
    // listed here for --help.
    o.group("Time travel");
    auto taken = [](const std::string &) { return std::string("--save-at takes TIME FILE"); };
    o.add("save-at", "TIME FILE",
          "write the run's whole state to FILE at the first slice boundary at or after virtual time TIME; may be "
          "repeated",
          taken, Options::Output);
    o.add("resume", "FILE",
          "run on from a saved moment, with its image and options (options given here take the place of the "
          "saved ones); the card folder must be new or empty",
          [](const std::string &) { return std::string("--resume goes first: robosim --resume FILE [options]"); }, Options::FrontEnd);
}

std::string SavedMoments::take_arguments(std::vector<std::string> &args, const Options &options)
{
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); i++) {
        if (args[i] == "--save-at") {
            uint64_t t;
            if (i + 2 >= args.size() || !parse_duration(args[i + 1], t)) return "--save-at takes TIME FILE, such as 2.5s moment.bin";
            if (std::string err = check_output_file(args[i + 2], "--save-at"); !err.empty()) return err;
            saves_.push_back({t, args[i + 2]});
            i += 2;
        } else if (args[i] == "--resume") {
            if (i + 1 >= args.size()) return "--resume needs a value (FILE)";
            resume_ = args[++i];
        } else if (args[i].rfind("--resume=", 0) == 0) {
            resume_ = args[i].substr(9);
        } else {
            rest.push_back(args[i]);
        }
    }
    args = rest;
    if (resume_.empty()) return "";
    if (std::string err = MomentFile::read(resume_, sim_.history(), file_); !err.empty()) return err;
    if (file_.emulator != emulator_version()) {
        return resume_ + " was saved by another simulator: " + file_.emulator + "; this is " + emulator_version();
    }
    std::vector<Options::Given> given;
    std::vector<std::string> positional;
    if (std::string err = options.split(rest, given, positional); !err.empty()) return err;
    if (positional.size() > 1) return "give at most one image with --resume";
    // The saved run's outputs and front ends are not taken over: a resumed
    // run writes only what it is asked to here.
    std::vector<Options::Given> run;
    for (const Options::Given &g : file_.options) {
        const Options::Role role = options.role(g.first);
        bool replaced = role == Options::Output || role == Options::FrontEnd;
        for (const auto &n : given) replaced = replaced || n.first == g.first;
        if (!replaced) run.push_back(g);
    }
    run.insert(run.end(), given.begin(), given.end());
    args = options.arguments(run);
    args.insert(args.begin(), positional.empty() ? file_.image.path : positional[0]);
    return "";
}

std::string SavedMoments::start()
{
    if (!saves_.empty()) sim_.at_boundary([this] { boundary(); });
    return "";
}

void SavedMoments::boundary()
{
    const uint64_t now = sim_.clock().now();
    for (Save &s : saves_) {
        if (s.done || now < s.at_ns || !sim_.capturable()) continue;
        s.done = true;
        MomentFile f;
        f.emulator = emulator_version();
        std::string err;
        f.image = {"image", sim_.machine().image().path(), sha256_file(sim_.machine().image().path(), &err)};
        if (err.empty()) f.font = {"font", font_path(sim_), sha256_file(font_path(sim_), &err)};
        for (const auto &g : sim_.options().given()) f.options.push_back(g);
        if (err.empty()) err = Recording::digest_inputs(sim_.options(), f.options, f.input_files);
        if (err.empty()) {
            f.moment = sim_.capture(nullptr, true);
            err = f.write(s.path);
        }
        // Not traced: the trace goes on exactly as a resumed run's does.
        if (!err.empty()) sim_.output_failed("--save-at " + s.path + ": " + err);
        else s.saved_ns = now;
    }
}

void SavedMoments::summarize(Summary &out) const
{
    for (const Save &s : saves_) {
        if (s.done && s.saved_ns != UINT64_MAX) out.add("saved", s.path + " at " + seconds_text(s.saved_ns) + " s");
    }
}

void SavedMoments::finish()
{
    for (const Save &s : saves_) {
        if (!s.done) sim_.warn("saved moments", "the run ended before " + seconds_text(s.at_ns) + " s: " + s.path + " was not written");
    }
}

std::string SavedMoments::resume()
{
    if (resume_.empty()) return "";
    std::string err;
    const std::string image = sim_.machine().image().path();
    if (sha256_file(image, &err) != file_.image.sha256) {
        return err.empty() ? resume_ + " was saved from another image: " + file_.image.path + " had sha256 " +
                                 file_.image.sha256 + ", " + image + " differs"
                           : err;
    }
    if (sha256_file(font_path(sim_), &err) != file_.font.sha256) {
        return err.empty() ? resume_ + " was saved with another font: " + file_.font.path + " has changed" : err;
    }
    std::vector<Recording::File> now;
    if (err = Recording::digest_inputs(sim_.options(), sim_.options().given(), now); !err.empty()) return err;
    for (const Recording::File &f : file_.input_files) {
        bool same = false;
        for (const Recording::File &n : now) same = same || (n.option == f.option && n.sha256 == f.sha256);
        if (!same) return resume_ + " was saved with another --" + f.option + ": " + f.path + " has changed";
    }
    if (err = sim_.resume(file_.moment); !err.empty()) return resume_ + ": " + err;
    return "";
}

} // namespace robosim
