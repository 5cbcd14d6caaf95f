// The SD card: a folder of the host. Paths arrive as zero-terminated 16-bit
// strings with a drive letter and backslashes ("A:\Test\Mobex.log" is
// FOLDER/Test/Mobex.log; names match regardless of ASCII case, as on the
// card). No path may reach outside the folder: ".." and "." names,
// unknown drive letters, paths without "X:\", forward slashes and links
// leading out are refused with a negative result and a warning. The card's
// firmware makes no folders: a file created in a folder that does not exist
// is refused; a fresh card (a missing or empty folder) gets the folder Test,
// which the runtime's log needs, as the robot's card has it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/sim.h"

namespace robosim {

class Card : public Device {
public:
    struct Settings {
        std::string folder = "card";   // made at the first file call when missing, with Test in it
        // Host files put on the card before the run: {host path, card path}.
        std::vector<std::pair<std::string, std::string>> files;
        std::string drives = "A";      // drive letters the card answers to
        bool missing = false;          // no card: the file system's open and every file call fail
        bool read_only = false;        // create, delete and write fail
        uint64_t free_bytes = UINT64_MAX; // bytes writes may still store; then they come back short
        uint64_t size = 256ull << 20;     // what the card's files may take in all
        uint32_t max_open = 16;
    } settings;

    struct Resolved {
        bool ok = false;
        std::filesystem::path host;
        std::string refused; // set when the path was refused (and warned about)
        std::string missing; // set when a folder on the way does not exist: its guest path
    };

    struct FileStats {
        bool created = false, deleted = false;
        uint64_t opens = 0, bytes_read = 0, bytes_written = 0;
    };

    explicit Card(Sim &sim);
    const char *name() const override { return "card"; }
    // The files the run changed go with the state, so that a rewind puts
    // them back; for a file, the whole folder does.
    void save(StateWriter &w) const override;
    void load(StateReader &r) override;
    void add_options(Options &o) override;
    std::string start() override;
    void finish() override;
    void summarize(Summary &out) const override;

    // The firmware's file services on host terms; each returns the result
    // the guest sees (negative on failure). A refused path is warned about.
    int32_t fs_open();
    int32_t create(const std::u16string &path);
    int32_t open(const std::u16string &path);
    int32_t close(int32_t handle);
    int32_t read(int32_t handle, uint32_t length, const std::function<uint8_t *(uint32_t n)> &buffer, uint32_t &got);
    int32_t write(int32_t handle, uint32_t length, const std::function<const uint8_t *(uint32_t n)> &buffer, uint32_t &put);
    int32_t seek(int32_t handle, int32_t position);
    int32_t flush(int32_t handle);
    int32_t remove(const std::u16string &path);
    int32_t size(int32_t handle);

    // Maps a guest path to a host path inside the folder; no warning is
    // given here.
    Resolved resolve(const std::u16string &path);
    std::string put_file(const std::string &host, const std::string &guest);
    const std::filesystem::path &root() const { return root_; } // empty until the first file call
    // The runtime's log file on the host: "" until the guest has used the
    // card (looking does not make the card), or when it does not resolve.
    std::string log_path();
    const std::map<std::string, FileStats> &files() const { return stats_; }
    size_t open_files() const;

    static std::string utf8(const std::u16string &s);
    uint64_t folder_listings() const { return listings_; } // host folders listed to match names


private:
    struct OpenFile {
        int fd;
        std::string guest;
        bool writable;
        uint64_t position;
        std::filesystem::path host;
    };
    // Before the run first changes a host file: what it held (nullopt: no file).
    void journal(const std::filesystem::path &host);
    void put_back(const std::filesystem::path &host, const std::optional<std::string> &bytes);
    std::map<std::string, std::optional<std::string>> originals_; // by host path
    OpenFile *file(int32_t handle);
    bool ensure_root();
    int32_t refuse(const std::string &guest, const std::string &why);
    int32_t open_failed(const std::string &guest, const std::string &why);
    std::string unwritable() const;
    std::string missing_folder(const std::string &folder) const;
    std::string existing_name(const std::filesystem::path &folder, const std::string &name);
    void name_added(const std::filesystem::path &folder, const std::string &name);
    void name_removed(const std::filesystem::path &folder, const std::string &name);

    std::filesystem::path root_;
    std::vector<std::optional<OpenFile>> open_;
    std::map<std::string, FileStats> stats_;
    uint64_t free_ = UINT64_MAX;
    uint64_t flushes_ = 0, refusals_ = 0, listings_ = 0;
    std::string create_refused_; // the path the last create refused: its open follows
    uint64_t used_ = 0; // bytes the card's files take
    // Per host folder: the names it holds, by their upper-case form.
    std::map<std::string, std::map<std::string, std::string>> names_;
};

} // namespace robosim
