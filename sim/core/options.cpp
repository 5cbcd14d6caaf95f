#include "sim/core/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace robosim {

bool parse_uint(const std::string &text, uint64_t &value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != 0) return false;
    value = v;
    return true;
}

bool parse_int(const std::string &text, int64_t &value)
{
    if (text.empty() || text[0] == ' ') return false;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != 0) return false;
    value = v;
    return true;
}

bool parse_size(const std::string &text, uint64_t &bytes)
{
    if (text.empty()) return false;
    unsigned shift = 0;
    switch (text.back()) {
    case 'k': case 'K': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    default: break;
    }
    uint64_t n;
    if (!parse_uint(shift ? text.substr(0, text.size() - 1) : text, n) || n > (UINT64_MAX >> shift)) return false;
    bytes = n << shift;
    return true;
}

bool parse_duration(const std::string &text, uint64_t &ns)
{
    static const struct { const char *suffix; double scale; } units[] = {
        {"ns", 1.0}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}, {"min", 60e9},
    };
    std::string number = text;
    double scale = 1e9;
    for (const auto &u : units) {
        std::string s = u.suffix;
        if (text.size() > s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0) {
            std::string head = text.substr(0, text.size() - s.size());
            // "ms" also ends in "s": take the longest suffix that leaves a number.
            if (!head.empty() && (std::isdigit(static_cast<unsigned char>(head.back())) || head.back() == '.')) {
                number = head;
                scale = u.scale;
            }
        }
    }
    if (number.empty() || number[0] == '-' || number[0] == '+' || number[0] == ' ') return false;
    char *end = nullptr;
    double v = std::strtod(number.c_str(), &end);
    if (end == number.c_str() || *end != 0 || !std::isfinite(v) || v < 0) return false;
    double total = std::round(v * scale);
    if (total >= 18446744073709551616.0) return false; // 2^64: past what a count of nanoseconds holds
    ns = static_cast<uint64_t>(total);
    return true;
}

std::string format_duration(uint64_t ns)
{
    std::ostringstream out;
    if (ns >= 1000000000ull || ns == 0) out << static_cast<double>(ns) / 1e9 << " s";
    else if (ns >= 1000000ull) out << static_cast<double>(ns) / 1e6 << " ms";
    else if (ns >= 1000ull) out << static_cast<double>(ns) / 1e3 << " us";
    else out << ns << " ns";
    return out.str();
}

std::string check_output_file(const std::string &path, const std::string &option)
{
    if (path.empty() || path == "-") return "";
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(path);
    fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
    if (fs::is_directory(p, ec)) return option + " " + path + " is a folder, not a file";
    if (!fs::is_directory(folder, ec)) return option + " " + path + ": the folder " + folder.string() + " does not exist";
    // Tried, not judged by the permission bits: those say nothing for root
    // or on a read-only mount. An existing file is opened without being cut.
    if (fs::exists(p, ec)) {
        const int fd = open(p.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return option + " " + path + " cannot be written: " + std::strerror(errno);
        close(fd);
        return "";
    }
    std::string probe = (folder / ".robosim-write-check-XXXXXX").string();
    const int fd = mkstemp(probe.data());
    if (fd < 0) return option + " " + path + ": the folder " + folder.string() + " cannot be written: " + std::strerror(errno);
    close(fd);
    unlink(probe.c_str());
    return "";
}

void Options::group(const std::string &title) { group_ = title; }

void Options::add(const std::string &name, const std::string &metavar, const std::string &help, Setter set, Role role,
                  Files files)
{
    if (find(name)) throw std::logic_error("option --" + name + " registered twice");
    if (files && role != Input) throw std::logic_error("option --" + name + " lists files but is no input");
    options_.push_back({name, metavar, help, group_, true, std::move(set), role, std::move(files)});
}

void Options::flag(const std::string &name, const std::string &help, std::function<void()> set, Role role)
{
    if (find(name)) throw std::logic_error("option --" + name + " registered twice");
    // A flag names no file to read.
    if (role == Input) throw std::logic_error("option --" + name + " is a flag and cannot be an input");
    options_.push_back({name, "", help, group_, false,
                        [set](const std::string &) {
                            set();
                            return std::string();
                        },
                        role, {}});
}

void Options::repeatable(const std::string &name)
{
    for (Option &o : options_) {
        if (o.name == name) o.repeatable = true;
    }
}

void Options::text(const std::string &name, const std::string &metavar, const std::string &help, std::string &target,
                   Role role, Files files)
{
    add(
        name, metavar, help,
        [&target](const std::string &v) {
            target = v;
            return std::string();
        },
        role, std::move(files));
}

void Options::number(const std::string &name, const std::string &metavar, const std::string &help, uint64_t &target,
                     Role role)
{
    add(
        name, metavar, help,
        [&target, name](const std::string &v) {
            uint64_t n;
            if (!parse_uint(v, n)) return "--" + name + " wants a number, not \"" + v + "\"";
            target = n;
            return std::string();
        },
        role);
}

void Options::number(const std::string &name, const std::string &metavar, const std::string &help, uint32_t &target,
                     Role role)
{
    add(
        name, metavar, help,
        [&target, name](const std::string &v) {
            uint64_t n;
            if (!parse_uint(v, n) || n > 0xFFFFFFFFull) return "--" + name + " wants a 32-bit number, not \"" + v + "\"";
            target = static_cast<uint32_t>(n);
            return std::string();
        },
        role);
}

void Options::duration(const std::string &name, const std::string &help, uint64_t &ns, uint64_t max_ns)
{
    add(name, "TIME", help, [&ns, name, max_ns](const std::string &v) {
        uint64_t n;
        if (!parse_duration(v, n)) return "--" + name + " wants a duration such as 2s or 150ms, not \"" + v + "\"";
        if (n > max_ns) return "--" + name + " takes at most " + format_duration(max_ns) + ", not \"" + v + "\"";
        ns = n;
        return std::string();
    });
}

void Options::boolean(const std::string &name, const std::string &help, bool &target, Role role)
{
    flag(name, help, [&target] { target = true; }, role);
}

const Options::Option *Options::find(const std::string &name) const
{
    for (const Option &o : options_) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

bool Options::has(const std::string &name) const { return find(name) != nullptr; }

Options::Role Options::role(const std::string &name) const
{
    const Option *o = find(name);
    return o ? o->role : Setting;
}

std::vector<std::string> Options::with_role(Role role) const
{
    std::vector<std::string> names;
    for (const Option &o : options_) {
        if (o.role == role) names.push_back(o.name);
    }
    return names;
}

std::string Options::files(const std::string &name, const std::string &value, std::vector<std::string> &out) const
{
    const Option *o = find(name);
    if (o && o->files) return o->files(value, out);
    out.push_back(value);
    return "";
}

std::string Options::set(const std::string &name, const std::string &value) const
{
    const Option *o = find(name);
    if (!o) return "unknown option --" + name;
    return o->set(value);
}

std::string Options::split(const std::vector<std::string> &args, std::vector<Given> &options,
                           std::vector<std::string> &positional) const
{
    for (size_t i = 0; i < args.size(); i++) {
        const std::string &a = args[i];
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            positional.push_back(a);
            continue;
        }
        std::string name = a.substr(2);
        std::string value;
        bool inline_value = false;
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inline_value = true;
        }
        const Option *o = find(name);
        if (!o) return "unknown option --" + name + " (see --help)";
        if (o->takes_value && !inline_value) {
            if (i + 1 >= args.size()) return "--" + name + " needs a value (" + o->metavar + ")";
            value = args[++i];
        } else if (!o->takes_value && inline_value) {
            return "--" + name + " takes no value";
        }
        options.push_back({name, value});
    }
    return "";
}

std::string Options::parse(const std::vector<std::string> &args, std::vector<std::string> &positional) const
{
    std::vector<Given> options;
    if (std::string err = split(args, options, positional); !err.empty()) return err;
    for (size_t i = 0; i < options.size(); i++) {
        const Option *o = find(options[i].first);
        if (!o->takes_value || o->repeatable) continue;
        for (size_t j = 0; j < i; j++) {
            if (options[j].first == options[i].first) {
                return "--" + o->name + " is given twice (" + options[j].second + ", " + options[i].second +
                       "); it takes one value";
            }
        }
    }
    for (const Given &g : options) {
        if (std::string err = find(g.first)->set(g.second); !err.empty()) return err;
        given_.push_back(g);
    }
    return "";
}

std::vector<std::string> Options::arguments(const std::vector<Given> &options) const
{
    std::vector<std::string> args;
    for (const auto &[name, value] : options) {
        const Option *o = find(name);
        args.push_back("--" + name + (o && o->takes_value ? "=" + value : ""));
    }
    return args;
}

void Options::help(std::ostream &out) const
{
    // Options of one group may be added from several places (the run, its
    // front ends): each group is shown once, where it first appears.
    std::vector<std::string> groups;
    for (const Option &o : options_) {
        if (std::find(groups.begin(), groups.end(), o.group) == groups.end()) groups.push_back(o.group);
    }
    for (const std::string &group : groups) {
        out << "\n" << (group.empty() ? "Options" : group) << ":\n";
        for (const Option &o : options_) {
            if (o.group == group) help(out, o);
        }
    }
}

void Options::help(std::ostream &out, const Option &o)
{
    std::string left = "  --" + o.name + (o.takes_value ? " " + o.metavar : "");
    out << std::left << std::setw(28) << left;
    if (left.size() >= 28) out << "\n" << std::string(28, ' ');
    // Wrap the help text at about 78 columns.
    std::istringstream words(o.help);
    std::string word;
    size_t col = 28;
    bool first = true;
    while (words >> word) {
        if (!first && col + 1 + word.size() > 78) {
            out << "\n" << std::string(28, ' ');
            col = 28;
            first = true;
        }
        if (!first) {
            out << ' ';
            col++;
        }
        out << word;
        col += word.size();
        first = false;
    }
    out << "\n";
}

} // namespace robosim
