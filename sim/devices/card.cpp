#include "sim/devices/card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "Internals/layout/card_path.h"

namespace robosim {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxPath = MBX_WIDE_PATH_CHARS; // characters, as the runtime's path buffer holds

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

std::string upper(std::string s)
{
    for (char &c : s) c = ascii_upper(c);
    return s;
}

// Component by component, so /card2 is not inside /card.
bool inside(const fs::path &p, const fs::path &root)
{
    auto r = root.begin();
    for (auto i = p.begin(); r != root.end(); ++i, ++r) {
        if (i == p.end() || *i != *r) return false;
    }
    return true;
}

} // namespace

std::string Card::utf8(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

Card::Card(Sim &sim) : Device(sim)
{
    sim.readout().log_path = [this] { return log_path(); };
    sim.readout().card_folder = [this] { return settings.folder; };
    Services &s = sim.services();
    auto path_of = [this](ServiceCall &c, uint32_t address, std::u16string &out) {
        bool terminated;
        out = sim_.memory().wide_string(address, kMaxPath, terminated, "the path");
        if (!terminated) {
            refuse(utf8(out.substr(0, 40)) + "...", "the path is longer than " + std::to_string(kMaxPath) + " characters");
            return false;
        }
        c.note("path", utf8(out));
        return true;
    };
    s.handle("ZOPI_FS_Open", [this](ServiceCall &c) { c.set_result(fs_open()); });
    s.handle("ZOPI_FS_Close", [this](ServiceCall &c) { c.set_result(settings.missing ? -1 : 0); });
    s.handle("ZOPI_FS_FileCreate", [this, path_of](ServiceCall &c) {
        std::u16string p;
        c.set_result(path_of(c, c.w[1], p) ? create(p) : -1);
    });
    s.handle("ZOPI_FS_FileOpen", [this, path_of](ServiceCall &c) {
        std::u16string p;
        c.set_result(path_of(c, c.w[0], p) ? open(p) : -1);
    });
    s.handle("ZOPI_FS_FileDelete", [this, path_of](ServiceCall &c) {
        std::u16string p;
        c.set_result(path_of(c, c.w[0], p) ? remove(p) : -1);
    });
    s.handle("ZOPI_FS_FileClose", [this](ServiceCall &c) { c.set_result(close(c.arg(0))); });
    s.handle("ZOPI_FS_FileSeek", [this](ServiceCall &c) { c.set_result(seek(c.arg(0), c.arg(1))); });
    s.handle("ZOPI_FS_FileFlush", [this](ServiceCall &c) { c.set_result(flush(c.arg(0))); });
    s.handle("ZOPI_FS_GetFileSize", [this](ServiceCall &c) { c.set_result(size(c.arg(0))); });
    s.handle("ZOPI_FS_FileRead", [this](ServiceCall &c) {
        uint32_t got = 0;
        GuestMemory &m = sim_.memory();
        uint32_t buf = c.w[1];
        c.set_result(read(c.arg(0), c.w[2], [&](uint32_t n) { return m.writable_span(buf, n, "the read buffer"); }, got));
        if (c.w[3]) m.write32(c.w[3], got, "the byte count");
        c.note("bytes", got);
    });
    s.handle("ZOPI_FS_FileWrite", [this](ServiceCall &c) {
        uint32_t put = 0;
        GuestMemory &m = sim_.memory();
        uint32_t buf = c.w[1];
        c.set_result(write(c.arg(0), c.w[2], [&](uint32_t n) { return m.span(buf, n, "the write buffer"); }, put));
        if (c.w[3]) m.write32(c.w[3], put, "the byte count");
        c.note("bytes", put);
    });
}

void Card::add_options(Options &o)
{
    o.group("SD card");
    o.text("card", "DIR",
           "host folder that is the card (default ./card), made at the first file call when missing; a card "
           "without the folder Test gets it (the robot's card has it: the log goes there). Files are created only in "
           "folders that exist",
           settings.folder);
    o.add("card-file", "HOST=A:\\PATH",
          "copy the host file HOST onto the card as PATH before the run (folders on the way are made; / may stand "
          "for \\); may be repeated",
          [this](const std::string &v) {
              const size_t eq = v.rfind('=');
              if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) {
                  return std::string("--card-file wants HOST=A:\\PATH, e.g. sounds/alarm.wav=A:\\alarm.wav");
              }
              std::string guest = v.substr(eq + 1);
              for (char &c : guest) c = c == '/' ? '\\' : c;
              settings.files.emplace_back(v.substr(0, eq), guest);
              return std::string();
          });
    o.repeatable("card-file");
    o.add("drives", "LETTERS", "drive letters the card answers to (default A)", [this](const std::string &v) {
        std::string d;
        for (char c : v) {
            if (!std::isalpha(static_cast<unsigned char>(c))) return std::string("--drives takes letters only");
            d += ascii_upper(c);
        }
        settings.drives = d;
        return std::string();
    });
    o.boolean("card-missing", "no card: the file system does not open and every file call fails", settings.missing);
    o.boolean("card-read-only", "the card is write-protected: create, delete and write fail", settings.read_only);
    o.number("card-free", "BYTES", "bytes that writes may still store; later writes come back short (default unlimited)",
             settings.free_bytes);
    o.number("card-size", "BYTES",
             "the card's size: files may take this much, then writes come back short (default 268435456, 256 MiB)",
             settings.size);
    o.flag("card-full", "the card is full: every write comes back short (same as --card-free 0)",
           [this] { settings.free_bytes = 0; });
    o.number("max-open-files", "N", "files open at the same time (default 16)", settings.max_open);
}

std::string Card::start()
{
    free_ = settings.free_bytes;
    if (settings.max_open == 0 || settings.max_open > 1024) return "--max-open-files takes 1 to 1024";
    if (settings.missing) return "";
    std::error_code ec;
    if (fs::exists(settings.folder, ec) && !fs::is_directory(settings.folder, ec)) {
        return "the card folder " + settings.folder + " is not a folder";
    }
    for (const auto &[host, guest] : settings.files) {
        if (std::string err = put_file(host, guest); !err.empty()) return "--card-file " + host + "=" + guest + ": " + err;
    }
    return "";
}

// A host file copied onto the card, the folders on the way made.
std::string Card::put_file(const std::string &host, const std::string &guest)
{
    std::error_code ec;
    if (!fs::is_regular_file(host, ec)) return "there is no file " + host;
    if (!ensure_root()) return "the card folder " + settings.folder + " cannot be used";
    const std::u16string path(guest.begin(), guest.end());
    Resolved r = resolve(path);
    while (!r.ok && r.refused.empty() && !r.missing.empty()) {
        const Resolved folder = resolve(std::u16string(r.missing.begin(), r.missing.end()));
        if (!folder.ok || !fs::create_directory(folder.host, ec) || ec) return "cannot make the folder " + r.missing;
        names_.clear(); // listings kept so far do not hold the new folder
        r = resolve(path);
    }
    if (!r.refused.empty()) return r.refused;
    if (!r.ok) return "a file stands where a folder of the path should be";
    fs::copy_file(host, r.host, fs::copy_options::overwrite_existing, ec);
    if (ec) return "cannot copy it: " + ec.message();
    names_.clear();
    return "";
}

// The folder is made at the first file call, so a run that never touches
// the card leaves no folder behind.
bool Card::ensure_root()
{
    if (!root_.empty()) return true;
    // Only the folder itself is made: a mistyped path makes no tree of folders.
    std::error_code ec;
    // The robot's card always has Test, where the log goes; a folder that
    // holds files of a test but no Test gets it too, with a note.
    const bool fresh = !fs::exists(settings.folder, ec) || fs::is_empty(settings.folder, ec);
    fs::create_directory(settings.folder, ec);
    if (!ec && existing_name(settings.folder, "Test") == "Test" && !fs::exists(fs::path(settings.folder) / "Test", ec)) {
        fs::create_directory(fs::path(settings.folder) / "Test", ec);
        if (!fresh && !ec && !sim_.settings().quiet) {
            std::cerr << "robosim: note: the card folder " << terminal_text(settings.folder)
                      << " had no folder Test; it has one now, as the robot's card does\n";
        }
    }
    names_.clear();
    root_ = fs::canonical(settings.folder, ec);
    if (ec || !fs::is_directory(root_)) {
        root_.clear();
        sim_.warn_once("card-folder", "card", "the card folder " + settings.folder + " cannot be used");
        return false;
    }
    // What the folder holds already takes room on the card.
    used_ = 0;
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) used_ += it->file_size(ec);
    }
    if (used_ > settings.size) {
        sim_.warn_once("card-over-size", "card",
                       "the card folder holds " + grouped(used_) + " bytes, more than the card's " + grouped(settings.size));
    }
    return true;
}

void Card::finish()
{
    for (auto &f : open_) {
        if (f) ::close(f->fd);
        f.reset();
    }
}

size_t Card::open_files() const
{
    return size_t(std::count_if(open_.begin(), open_.end(), [](const auto &f) { return f.has_value(); }));
}

int32_t Card::refuse(const std::string &guest, const std::string &why)
{
    refusals_++;
    sim_.warn("card", "\"" + guest + "\" refused: " + why);
    return -1;
}

// Why the card folder takes no new entries (read-only, no permission), or
// "": the reason a folder the card needs was not made.
std::string Card::unwritable() const
{
    if (root_.empty() || access(root_.c_str(), W_OK | X_OK) == 0) return "";
    return ", and the card folder " + settings.folder + " cannot be written to (" + std::strerror(errno) + ")";
}

std::string Card::missing_folder(const std::string &folder) const
{
    const std::string why = unwritable();
    return "the folder " + folder + " does not exist" + (why.empty() ? ", and the card makes no folders" : why);
}

std::string Card::log_path()
{
    if (root_.empty()) return "";
    Resolved r = resolve(u"" MBX_LOG_FILE_NAME);
    return r.ok ? r.host.string() : "";
}

Card::Resolved Card::resolve(const std::u16string &path)
{
    Resolved r;
    if (!ensure_root()) return r;
    auto refused = [&](std::string why) {
        r.refused = std::move(why);
        return r;
    };
    if (path.size() < 2 || path[1] != u':' || path[0] > 0x7F || !std::isalpha(int(path[0]))) {
        return refused("it has no drive letter");
    }
    char drive = ascii_upper(char(path[0]));
    if (settings.drives.find(drive) == std::string::npos) return refused(std::string("unknown drive ") + drive + ":");
    if (path.size() < 3 || path[2] != u'\\') return refused(std::string("it is not an absolute path on ") + drive + ":\\");
    std::vector<std::string> names;
    std::u16string cur;
    for (size_t i = 3; i <= path.size(); i++) {
        if (i < path.size() && path[i] != u'\\') {
            cur += path[i];
            continue;
        }
        if (cur.empty()) return refused("it has an empty name");
        if (cur.find_first_not_of(u'.') == std::u16string::npos) return refused("\".\" and \"..\" are not allowed");
        for (char16_t c : cur) {
            if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c < 0xE000) || std::u16string_view(u"/:*?\"<>|").find(c) != std::u16string_view::npos) {
                return refused("a name holds the character " + std::to_string(unsigned(c)) + ", which the card does not allow");
            }
        }
        std::string name = utf8(cur);
        if (name.size() > 255) return refused("a name is longer than 255 bytes");
        names.push_back(name);
        cur.clear();
    }

    fs::path at = root_;
    for (size_t i = 0; i < names.size(); i++) {
        bool last = i + 1 == names.size();
        std::string name = names[i];
        std::error_code ec;
        struct stat st;
        if (lstat((at / name).c_str(), &st) != 0) name = existing_name(at, name);
        fs::path next = at / name;
        if (lstat(next.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                fs::path target = fs::canonical(next, ec);
                if (ec || !inside(target, root_)) return refused("a link leads out of the card folder");
                next = target;
                if (stat(next.c_str(), &st) != 0) return refused("a link leads nowhere");
            }
            if (!last && !S_ISDIR(st.st_mode)) return r; // not found: a file stands where a folder should be
        } else if (!last) {
            r.missing = std::string(1, drive) + ":";
            for (size_t k = 0; k <= i; k++) r.missing += "\\" + names[k];
            return r;
        }
        at = next;
    }
    std::error_code ec;
    fs::path check = fs::weakly_canonical(at, ec);
    if (ec || !inside(check, root_)) return refused("it leads out of the card folder");
    r.ok = true;
    r.host = at;
    return r;
}

// The name a folder holds for `name` regardless of ASCII case, or `name`
// itself. Each folder is listed once and then kept up to date, so creating
// many files does not list the folder again for every new name.
std::string Card::existing_name(const fs::path &folder, const std::string &name)
{
    auto [it, fresh] = names_.try_emplace(folder.string());
    if (fresh) {
        listings_++;
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(folder, ec)) {
            std::string existing = entry.path().filename().string();
            it->second.try_emplace(upper(existing), existing);
        }
    }
    auto found = it->second.find(upper(name));
    return found == it->second.end() ? name : found->second;
}

void Card::name_added(const fs::path &folder, const std::string &name)
{
    auto it = names_.find(folder.string());
    if (it != names_.end()) it->second.try_emplace(upper(name), name);
}

void Card::name_removed(const fs::path &folder, const std::string &name)
{
    auto it = names_.find(folder.string());
    if (it == names_.end()) return;
    auto found = it->second.find(upper(name));
    if (found != it->second.end() && found->second == name) it->second.erase(found);
}

int32_t Card::fs_open() { return settings.missing ? -1 : 0; }

int32_t Card::create(const std::u16string &path)
{
    std::string guest = utf8(path);
    if (settings.missing) return -1;
    create_refused_.clear();
    if (settings.read_only) return refuse(guest, "the card is read-only");
    Resolved r = resolve(path);
    if (!r.refused.empty()) {
        create_refused_ = guest;
        return refuse(guest, r.refused);
    }
    auto not_created = [&](const std::string &key, const std::string &why) {
        sim_.warn_once(key, "card", "\"" + guest + "\" was not created: " + why);
        return -1;
    };
    if (!r.missing.empty()) return not_created("card-no-folder:" + r.missing, missing_folder(r.missing));
    if (!r.ok && root_.empty()) return -1; // the card folder cannot be used, as was said
    if (!r.ok) return not_created("card-in-the-way:" + guest, "a file stands where a folder of the path should be");
    struct stat st;
    bool existed = lstat(r.host.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) return not_created("card-in-the-way:" + guest, "it is a folder, not a file");
    journal(r.host);
    int fd = ::open(r.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        const std::string why = std::strerror(errno);
        return not_created("card-host-refused:" + why, "the host refused it (" + why + ")");
    }
    ::close(fd);
    if (existed) used_ -= std::min(used_, uint64_t(st.st_size));
    name_added(r.host.parent_path(), r.host.filename().string());
    stats_[guest].created = true;
    return 0;
}

int32_t Card::open_failed(const std::string &guest, const std::string &why)
{
    sim_.misuse("file open failed", "\"" + guest + "\" did not open: " + why, sim_.caller());
    return -1;
}

int32_t Card::open(const std::u16string &path)
{
    std::string guest = utf8(path);
    if (settings.missing) return open_failed(guest, "there is no card (--card-missing)");
    // CreateFile creates, then opens: its one path is warned about once.
    const bool just_refused = guest == create_refused_;
    create_refused_.clear();
    Resolved r = resolve(path);
    if (!r.refused.empty()) {
        if (just_refused) refusals_++;
        else refuse(guest, r.refused);
        return open_failed(guest, "the path was refused");
    }
    if (!r.missing.empty()) return open_failed(guest, missing_folder(r.missing));
    if (!r.ok) return open_failed(guest, "the card cannot be used");
    struct stat st;
    if (lstat(r.host.c_str(), &st) != 0) return open_failed(guest, "there is no such file");
    if (!S_ISREG(st.st_mode)) return open_failed(guest, "it is a folder, not a file");
    size_t slot = 0;
    while (slot < open_.size() && open_[slot]) slot++;
    if (slot >= settings.max_open) {
        return open_failed(guest, std::to_string(settings.max_open) + " files are open already (--max-open-files)");
    }
    bool writable = !settings.read_only;
    int fd = ::open(r.host.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && writable && errno == EACCES) {
        writable = false;
        fd = ::open(r.host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0) return open_failed(guest, std::string("the host file does not open: ") + std::strerror(errno));
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return open_failed(guest, "it is not a file");
    }
    if (slot == open_.size()) open_.emplace_back();
    open_[slot] = OpenFile{fd, guest, writable, 0, r.host};
    stats_[guest].opens++;
    return int32_t(slot);
}

Card::OpenFile *Card::file(int32_t handle)
{
    if (settings.missing || handle < 0 || size_t(handle) >= open_.size() || !open_[size_t(handle)]) return nullptr;
    return &*open_[size_t(handle)];
}

int32_t Card::close(int32_t handle)
{
    OpenFile *f = file(handle);
    if (!f) return -1;
    ::close(f->fd);
    open_[size_t(handle)].reset();
    return 0;
}

int32_t Card::read(int32_t handle, uint32_t length, const std::function<uint8_t *(uint32_t)> &buffer, uint32_t &got)
{
    got = 0;
    OpenFile *f = file(handle);
    if (!f) return -1;
    struct stat st;
    if (fstat(f->fd, &st) != 0) return -1;
    uint64_t size = uint64_t(st.st_size);
    uint32_t n = f->position >= size ? 0 : uint32_t(std::min<uint64_t>(length, size - f->position));
    if (n == 0) return 0;
    uint8_t *p = buffer(n); // only the bytes that are read must be guest memory
    while (got < n) {
        ssize_t k = pread(f->fd, p + got, n - got, off_t(f->position + got));
        if (k <= 0) break;
        got += uint32_t(k);
    }
    f->position += got;
    stats_[f->guest].bytes_read += got;
    return 0;
}

int32_t Card::write(int32_t handle, uint32_t length, const std::function<const uint8_t *(uint32_t)> &buffer, uint32_t &put)
{
    put = 0;
    OpenFile *f = file(handle);
    if (!f) return -1;
    if (!f->writable) {
        sim_.warn_once("card-write-ro:" + f->guest, "card", "\"" + f->guest + "\" is read-only; the write failed");
        return -1;
    }
    // The card has a size: bytes past the end of the file (a gap left by a
    // seek included) need room, and what does not fit is not written.
    struct stat st;
    if (fstat(f->fd, &st) != 0) return -1;
    uint64_t size = uint64_t(st.st_size), room = settings.size - std::min(settings.size, used_);
    uint64_t fits = f->position + length <= size + room ? length : size + room > f->position ? size + room - f->position : 0;
    uint32_t n = uint32_t(std::min<uint64_t>(fits, free_));
    if (n < length) sim_.warn_once("card-full", "card", "the card is full; writes come back short");
    if (n == 0) return 0;
    const uint8_t *p = buffer(n);
    journal(f->host);
    while (put < n) {
        ssize_t k = pwrite(f->fd, p + put, n - put, off_t(f->position + put));
        if (k <= 0) break;
        put += uint32_t(k);
    }
    using events::CardWrite;
    sim_.trace().event<CardWrite>().set(CardWrite::file, f->guest).set(CardWrite::offset, f->position).set(CardWrite::bytes, put);
    if (f->position + put > size) used_ += f->position + put - size;
    f->position += put;
    if (free_ != UINT64_MAX) free_ -= put;
    stats_[f->guest].bytes_written += put;
    return put == n ? 0 : -1;
}

int32_t Card::seek(int32_t handle, int32_t position)
{
    OpenFile *f = file(handle);
    if (!f || position < 0) return -1;
    f->position = uint64_t(position);
    return 0;
}

int32_t Card::flush(int32_t handle)
{
    // Writes reach the host file at once; a flush has nothing left to do.
    if (!file(handle)) return -1;
    flushes_++;
    return 0;
}

int32_t Card::size(int32_t handle)
{
    OpenFile *f = file(handle);
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0) return -1;
    return int32_t(std::min<int64_t>(st.st_size, INT32_MAX));
}

int32_t Card::remove(const std::u16string &path)
{
    std::string guest = utf8(path);
    if (settings.missing) return -1;
    if (settings.read_only) return refuse(guest, "the card is read-only");
    Resolved r = resolve(path);
    if (!r.refused.empty()) return refuse(guest, r.refused);
    if (!r.ok) return -1;
    struct stat st;
    if (lstat(r.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    journal(r.host);
    if (unlink(r.host.c_str()) != 0) return -1;
    used_ -= std::min(used_, uint64_t(st.st_size));
    name_removed(r.host.parent_path(), r.host.filename().string());
    stats_[guest].deleted = true;
    return 0;
}

void Card::summarize(Summary &out) const
{
    if (settings.missing) {
        out.add("card", "missing");
        return;
    }
    std::string text = root_.empty() ? settings.folder + " (not used)" : root_.string();
    out.add("card", text);
    // A few files by name; a run that makes thousands gets them counted.
    constexpr size_t kListed = 16;
    size_t listed = 0, created = 0;
    uint64_t written = 0;
    for (const auto &[path, st] : stats_) {
        if (listed == kListed) {
            created += st.created;
            written += st.bytes_written;
            continue;
        }
        listed++;
        std::vector<std::string> what;
        if (st.created) what.push_back("created");
        if (st.opens) what.push_back(st.opens == 1 ? "opened once" : "opened " + grouped(st.opens) + " times");
        if (st.bytes_written) what.push_back(grouped(st.bytes_written) + " bytes written");
        if (st.bytes_read) what.push_back(grouped(st.bytes_read) + " bytes read");
        if (st.deleted) what.push_back("deleted");
        std::string t = path + ":";
        for (size_t i = 0; i < what.size(); i++) t += (i ? ", " : " ") + what[i];
        out.add("", t);
    }
    if (stats_.size() > kListed) {
        out.add("", "and " + grouped(stats_.size() - kListed) + " more files (" + grouped(created) + " created, " +
                        grouped(written) + " bytes written)");
    }
    if (refusals_) out.add("", grouped(refusals_) + " paths refused");
}

// ---- Time travel -------------------------------------------------------------

namespace {

std::optional<std::string> file_bytes(const fs::path &p)
{
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string bytes;
    int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[65536];
    for (ssize_t k; (k = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, size_t(k));
    ::close(fd);
    return bytes;
}

void write_bytes(const fs::path &p, const std::string &bytes)
{
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    for (size_t at = 0; at < bytes.size();) {
        ssize_t k = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (k <= 0) break;
        at += size_t(k);
    }
    ::close(fd);
}

void save_bytes(StateWriter &w, const std::optional<std::string> &b)
{
    w.flag(b.has_value());
    if (b) w.str(*b);
}

std::optional<std::string> load_bytes(StateReader &r)
{
    if (!r.flag()) return std::nullopt;
    return r.str();
}

} // namespace

void Card::journal(const fs::path &host)
{
    // Only a run that can be rewound keeps what the files held.
    if (!sim_.keeping_history() || originals_.count(host.string())) return;
    originals_.emplace(host.string(), file_bytes(host));
}

void Card::put_back(const fs::path &host, const std::optional<std::string> &bytes)
{
    if (bytes) write_bytes(host, *bytes);
    else ::unlink(host.c_str());
}

void Card::save(StateWriter &w) const
{
    w.flag(w.for_file());
    w.str(root_.string());
    if (w.for_file()) {
        // The whole folder, by paths inside it: a resumed run starts from it.
        std::vector<std::pair<std::string, std::optional<std::string>>> entries;
        std::error_code ec;
        if (!root_.empty()) {
            for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                std::string rel = fs::relative(it->path(), root_, ec).string();
                if (it->is_directory(ec) && !it->is_symlink(ec)) entries.emplace_back(rel, std::nullopt);
                else if (auto b = file_bytes(it->path())) entries.emplace_back(rel, std::move(b));
            }
        }
        std::sort(entries.begin(), entries.end());
        w.u64(entries.size());
        for (const auto &[rel, bytes] : entries) {
            w.str(rel);
            save_bytes(w, bytes);
        }
    } else {
        // What each changed file held at first and holds now.
        w.u64(originals_.size());
        for (const auto &[host, bytes] : originals_) {
            w.str(host);
            save_bytes(w, bytes);
            save_bytes(w, file_bytes(host));
        }
        w.u64(names_.size());
        for (const auto &[folder, names] : names_) {
            w.str(folder);
            w.u64(names.size());
            for (const auto &[key, name] : names) {
                w.str(key);
                w.str(name);
            }
        }
    }
    w.u64(open_.size());
    for (const auto &f : open_) {
        w.flag(f.has_value());
        if (!f) continue;
        w.str(f->guest);
        w.flag(f->writable);
        w.u64(f->position);
        w.str(fs::relative(f->host, root_).string());
    }
    w.u64(stats_.size());
    for (const auto &[guest, st] : stats_) {
        w.str(guest);
        w.flag(st.created);
        w.flag(st.deleted);
        w.u64(st.opens);
        w.u64(st.bytes_read);
        w.u64(st.bytes_written);
    }
    for (uint64_t v : {free_, flushes_, refusals_, listings_, used_}) w.u64(v);
    w.str(create_refused_);
}

void Card::load(StateReader &r)
{
    const bool whole = r.flag();
    const std::string root = r.str();
    for (auto &f : open_) {
        if (f) ::close(f->fd);
    }
    open_.clear();
    if (whole) {
        // A resumed run: the folder must hold nothing of its own.
        if (!root.empty()) {
            std::error_code ec;
            if (fs::exists(settings.folder, ec) && !fs::is_empty(settings.folder, ec)) {
                sim_.warn("card", "the card folder " + settings.folder + " is not empty; the saved card was not written");
                return r.fail();
            }
            fs::create_directories(settings.folder, ec);
            root_ = fs::canonical(settings.folder, ec);
        } else {
            root_.clear();
        }
        for (uint64_t n = r.count(9); n > 0 && !r.failed(); n--) {
            fs::path rel = r.str();
            std::optional<std::string> bytes = load_bytes(r);
            if (root_.empty() || rel.is_absolute() || !inside(fs::weakly_canonical(root_ / rel), root_)) return r.fail();
            std::error_code ec;
            if (bytes) write_bytes(root_ / rel, *bytes);
            else fs::create_directories(root_ / rel, ec);
        }
        originals_.clear();
        names_.clear(); // a cache of folder listings: built again as needed
    } else {
        root_ = root;
        std::map<std::string, std::optional<std::string>> originals, now;
        for (uint64_t n = r.count(10); n > 0 && !r.failed(); n--) {
            std::string host = r.str();
            originals[host] = load_bytes(r);
            now[host] = load_bytes(r);
        }
        if (r.failed()) return;
        // Files changed after that moment go back to what they first held.
        for (const auto &[host, bytes] : originals_) {
            if (!now.count(host)) put_back(host, bytes);
        }
        for (const auto &[host, bytes] : now) put_back(host, bytes);
        originals_ = std::move(originals);
        names_.clear();
        for (uint64_t n = r.count(16); n > 0 && !r.failed(); n--) {
            auto &names = names_[r.str()];
            for (uint64_t k = r.count(16); k > 0 && !r.failed(); k--) {
                std::string key = r.str();
                names[key] = r.str();
            }
        }
    }
    for (uint64_t n = r.count(1); n > 0 && !r.failed(); n--) {
        open_.emplace_back();
        if (!r.flag()) continue;
        OpenFile f;
        f.guest = r.str();
        f.writable = r.flag();
        f.position = r.u64();
        f.host = root_ / r.str();
        f.fd = ::open(f.host.c_str(), (f.writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (f.fd < 0) return r.fail();
        open_.back() = std::move(f);
    }
    stats_.clear();
    for (uint64_t n = r.count(8); n > 0 && !r.failed(); n--) {
        FileStats &st = stats_[r.str()];
        st.created = r.flag();
        st.deleted = r.flag();
        st.opens = r.u64();
        st.bytes_read = r.u64();
        st.bytes_written = r.u64();
    }
    for (uint64_t *v : {&free_, &flushes_, &refusals_, &listings_, &used_}) *v = r.u64();
    create_refused_ = r.str();
}

} // namespace robosim
