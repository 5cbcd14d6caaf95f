#include "sim/front/recording.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <unicorn/unicorn.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "robosim_version.h"
#include "sim/core/image.h"
#include "sim/core/input_file.h"
#include "sim/devices/keys.h"

namespace robosim {

namespace {

using nlohmann::json;

// 2: inputs' kinds named as scenarios name them.
constexpr int kFormat = 2;

std::string read_bytes(const std::filesystem::path &p, bool *ok)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream bytes;
    if (in) bytes << in.rdbuf();
    *ok = bool(in);
    return bytes.str();
}

// Unpacks zlib data that must come to exactly `bytes`, growing the output
// only as it unpacks: a claim the data does not back costs nothing.
bool inflate_exactly(const std::string &packed, uint64_t bytes, std::string &out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    z.avail_in = uInt(packed.size());
    char chunk[65536];
    int rc = Z_OK;
    out.clear();
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t n = sizeof chunk - z.avail_out;
        if (out.size() + n > bytes) break; // more than claimed
        out.append(chunk, n);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break; // cut short
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END && out.size() == bytes;
}

std::string hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string base64(std::string_view bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

bool unbase64(const std::string &text, std::string &out)
{
    if (text.size() % 4) return false;
    out.assign(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
    if (n < 0) return false;
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') pad++;
    out.resize(size_t(n) - pad);
    return true;
}

// A recorded input must be one a front end could have given (anyone can
// write a recording and recompute its digest).
std::string check_input(const Control::Input &in)
{
    if (in.kind != Control::Input::DropAck && !Keys::valid_mask(in.mask)) {
        return "has the key mask " + hex32(in.mask) + " (a key mask is " + Keys::kMaskRange + ")";
    }
    if (in.kind == Control::Input::DropAck && (in.count == 0 || in.count > 1000000)) {
        return "drops " + std::to_string(in.count) + " acknowledgements (1 to 1000000)";
    }
    if (in.time_ns > Options::kLongestDuration || in.length_ns > Options::kLongestDuration) return "lies past a year";
    if (in.source.size() > 64) return "names a source of more than 64 bytes";
    return "";
}

// The text the digest covers: the same bytes however the object was built.
std::string canonical(const json &j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json file_json(const Recording::File &f) { return {{"option", f.option}, {"path", f.path}, {"sha256", f.sha256}}; }

Recording::File file_of(const json &j)
{
    return {j.at("option").get<std::string>(), j.at("path").get<std::string>(), j.at("sha256").get<std::string>()};
}

} // namespace

std::string emulator_version()
{
    return std::string("robosim ") + ROBOSIM_SOURCE_DIGEST + ", unicorn " + std::to_string(UC_VERSION_MAJOR) + "." +
           std::to_string(UC_VERSION_MINOR) + "." + std::to_string(UC_VERSION_PATCH);
}

std::string sha256_hex(std::string_view bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
    return hex(md, n);
}

std::string sha256_file(const std::string &path, std::string *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return "";
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    return sha256_hex(bytes.str());
}

std::string Recording::write(const std::string &path) const
{
    json j;
    j["recording"] = kFormat;
    j["emulator"] = emulator;
    j["image"] = file_json(image);
    j["folder"] = folder;
    j["font"] = file_json(font);
    j["input_files"] = json::array();
    for (const File &f : input_files) j["input_files"].push_back(file_json(f));
    j["options"] = json::array();
    for (const auto &[name, value] : options) j["options"].push_back({name, value});
    j["card"] = json::array();
    for (const CardFile &f : card) j["card"].push_back({{"path", f.path}, {"base64", base64(f.bytes)}});
    j["inputs"] = json::array();
    for (const Control::Input &in : inputs) {
        j["inputs"].push_back({{"time_ns", in.time_ns},
                               {"instructions", in.instructions},
                               {"kind", Control::Input::kind_name(in.kind)},
                               {"mask", in.mask},
                               {"length_ns", in.length_ns},
                               {"count", in.count},
                               {"source", in.source}});
    }
    j["end"] = {{"status", status}, {"time_ns", end_ns}, {"instructions", instructions}, {"message", message}};
    std::string lines;
    for (const std::string &e : events) lines += e + "\n";
    uLongf packed_size = compressBound(uLong(lines.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packed_size, reinterpret_cast<const Bytef *>(lines.data()),
                  uLong(lines.size()), 6) != Z_OK) {
        return "cannot compress the events";
    }
    packed.resize(packed_size);
    j["events"] = {{"count", events.size()}, {"bytes", lines.size()}, {"zlib_base64", base64(packed)}};
    j["sha256"] = sha256_hex(canonical(j));

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot write the recording " + path;
    out << canonical(j) << "\n";
    out.flush();
    if (!out) return "could not write the recording " + path;
    return "";
}

std::string Recording::read(const std::string &path, Recording &r)
{
    std::string text;
    if (std::string err = read_input_file(path, kMaxFileBytes, "the recording", text); !err.empty()) return err;
    json j = json::parse(text, nullptr, false);
    text = std::string();
    if (j.is_discarded() || !j.is_object() || !j.contains("recording")) return path + " is not a recording of robosim";
    if (!j.contains("sha256") || !j["sha256"].is_string()) return path + " is damaged: it has no digest";
    const std::string digest = j["sha256"].get<std::string>();
    j.erase("sha256");
    if (sha256_hex(canonical(j)) != digest) return path + " is damaged or was edited: its digest does not match its contents";
    try {
        if (j.at("recording").get<int>() != kFormat) {
            return path + " is a recording of format " + j.at("recording").dump() + "; this robosim reads format " +
                   std::to_string(kFormat);
        }
        r.emulator = j.at("emulator").get<std::string>();
        r.image = file_of(j.at("image"));
        r.folder = j.value("folder", std::string());
        r.font = file_of(j.at("font"));
        for (const json &f : j.at("input_files")) r.input_files.push_back(file_of(f));
        for (const json &o : j.at("options")) r.options.emplace_back(o.at(0).get<std::string>(), o.at(1).get<std::string>());
        uint64_t card_bytes = 0;
        for (const json &f : j.at("card")) {
            CardFile c;
            c.path = f.at("path").get<std::string>();
            if (!unbase64(f.at("base64").get<std::string>(), c.bytes)) return path + ": a card file is not base64";
            card_bytes += c.bytes.size();
            if (card_bytes > kMaxCardBytes) return path + ": the card folder holds more than 64 MiB";
            r.card.push_back(std::move(c));
        }
        for (const json &x : j.at("inputs")) {
            Control::Input in;
            const std::string kind = x.at("kind").get<std::string>();
            if (!Control::Input::kind_named(kind, in.kind)) return path + ": an input of unknown kind \"" + kind + "\"";
            in.time_ns = x.at("time_ns").get<uint64_t>();
            in.instructions = x.at("instructions").get<uint64_t>();
            in.mask = x.at("mask").get<uint32_t>();
            in.length_ns = x.at("length_ns").get<uint64_t>();
            in.count = x.at("count").get<uint32_t>();
            in.source = x.at("source").get<std::string>();
            if (std::string why = check_input(in); !why.empty()) {
                return path + ": input " + std::to_string(r.inputs.size() + 1) + " " + why;
            }
            r.inputs.push_back(std::move(in));
        }
        const json &end = j.at("end");
        r.status = end.at("status").get<int>();
        r.end_ns = end.at("time_ns").get<uint64_t>();
        r.instructions = end.at("instructions").get<uint64_t>();
        r.message = end.at("message").get<std::string>();
        const json &ev = j.at("events");
        const uint64_t bytes = ev.at("bytes").get<uint64_t>(), count = ev.at("count").get<uint64_t>();
        if (bytes > kMaxEventBytes) return path + ": the events would unpack to more than 256 MiB";
        if (count > Recording::kMaxEvents) return path + ": more than " + grouped(Recording::kMaxEvents) + " events";
        std::string packed, lines;
        if (!unbase64(ev.at("zlib_base64").get<std::string>(), packed)) return path + ": the events are not base64";
        if (!inflate_exactly(packed, bytes, lines)) return path + ": the events do not unpack";
        packed = std::string();
        r.events.reserve(size_t(count));
        for (size_t at = 0, end; at < lines.size(); at = end + 1) {
            end = lines.find('\n', at);
            if (end == std::string::npos) end = lines.size();
            // Never more lines than claimed: a file of newlines costs no more than its count.
            if (r.events.size() == count || end == at) return path + ": the events do not add up";
            r.events.emplace_back(lines, at, end - at);
        }
        if (r.events.size() != count) return path + ": the events do not add up";
    } catch (const json::exception &e) {
        return path + " is not a recording of robosim: " + e.what();
    }
    return "";
}

std::string Recording::digest_inputs(const Options &registry, const std::vector<Options::Given> &options,
                                     std::vector<File> &out)
{
    for (const auto &[name, value] : options) {
        if (registry.role(name) != Options::Input) continue;
        std::vector<std::string> files;
        if (std::string err = registry.files(name, value, files); !err.empty()) return "--" + name + ": " + err;
        // Several files (a camera sequence) count as one input: the digest of their digests.
        std::string all, err;
        for (const std::string &f : files) {
            all += sha256_file(f, &err);
            if (!err.empty()) return "--" + name + ": " + err;
        }
        if (files.size() == 1) out.push_back({name, value, all});
        else if (!files.empty()) out.push_back({name, value, sha256_hex(all)});
    }
    return "";
}

std::string Recording::read_card(const std::string &folder, std::vector<CardFile> &out)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return "";
    uint64_t total = 0;
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_symlink(ec)) continue;
        if (it->is_regular_file(ec)) files.push_back(it->path());
        else if (it->is_directory(ec)) folders.push_back(it->path());
    }
    if (ec) return "cannot read the card folder " + folder + ": " + ec.message();
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    // Folders too ("Test/"), since the card makes none: a file of the run's
    // own may need one that holds nothing yet.
    for (const fs::path &p : folders) out.push_back({fs::relative(p, folder).generic_string() + "/", {}});
    for (const fs::path &p : files) {
        bool ok = false;
        CardFile f{fs::relative(p, folder).generic_string(), read_bytes(p, &ok)};
        if (!ok) return "cannot read " + p.string();
        total += f.bytes.size();
        if (total > kMaxCardBytes) return "the card folder " + folder + " holds more than 64 MiB; a recording keeps it whole";
        out.push_back(std::move(f));
    }
    return "";
}

std::string Recording::write_card(const std::string &folder, const std::vector<CardFile> &files)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) return "the card folder " + folder + " is a file, not a folder";
    if (fs::exists(folder, ec) && !fs::is_empty(folder, ec)) return "the card folder " + folder + " is not empty";
    fs::create_directories(folder, ec);
    if (ec) return "cannot make the card folder " + folder + ": " + ec.message();
    for (const CardFile &f : files) {
        const fs::path rel = fs::path(f.path).lexically_normal();
        if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return "a card file of the recording lies outside the card: " + f.path;
        const fs::path p = fs::path(folder) / rel;
        if (!f.path.empty() && f.path.back() == '/') {
            fs::create_directories(p, ec);
            if (ec) return "cannot make " + p.string() + ": " + ec.message();
            continue;
        }
        fs::create_directories(p.parent_path(), ec);
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(f.bytes.data(), std::streamsize(f.bytes.size()));
        if (!out) return "cannot write " + p.string();
    }
    return "";
}

} // namespace robosim
