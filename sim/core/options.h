// The command-line option registry. The core and every device model add
// their own options (each bound to a field of its settings), so a new device
// extends the command line from its own file.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace robosim {

// How the simulator's parsers answer, here and in every wing. A parser of a
// whole input (an option's value, a key script, a scenario, world or
// recording file, a frame or file the guest sends) answers "" when it takes
// the input, else why not: one line that names where (the file, line, key
// or option). Its result goes to an out-parameter; it does not throw. The
// small value parsers below answer true or false instead, and the caller
// words the message, since only it knows which option or field was meant.

// Values as the command line writes them. Each returns false on a malformed
// value and leaves the target alone.
bool parse_uint(const std::string &text, uint64_t &value);   // decimal or 0x hex
bool parse_int(const std::string &text, int64_t &value);     // optional sign
// Bytes: "4096", "0x1000", or with a suffix k, M or G (powers of 1024): "256M".
bool parse_size(const std::string &text, uint64_t &bytes);
// "100ms", "1.5s", "250us", "40ns", or a bare number of seconds.
bool parse_duration(const std::string &text, uint64_t &ns);
std::string format_duration(uint64_t ns);                   // "1.5 s", "6.25 ms"
// An output file the run will write: "" when it can be (its folder exists
// and may be written), else why not, naming the option. "" for no path.
std::string check_output_file(const std::string &path, const std::string &option);

class Options {
public:
    // Applies a value; returns an error message, or "" when accepted.
    using Setter = std::function<std::string(const std::string &value)>;

    // What an option is to a recording, a replay and a resumed run, said
    // where the option is added:
    //   Setting   decides the run: kept, and given to the run again
    //   Input     names a file the run reads: kept with its digest (its path
    //             made absolute); a replay of a changed file is refused
    //   Output    what the run writes, or where: never taken from a
    //             recording or a saved moment, since anyone can write one
    //   FrontEnd  how a person drives or watches the run (ports, pace): a
    //             replay takes its inputs from the recording instead
    enum Role { Setting, Input, Output, FrontEnd };
    // The files an input's value names, for its digest: "" or why not.
    // Without one, the value is the one file.
    using Files = std::function<std::string(const std::string &value, std::vector<std::string> &files)>;

    // Options added after this appear under the heading in --help (a
    // heading given again adds to the options already under it).
    void group(const std::string &title);
    void add(const std::string &name, const std::string &metavar, const std::string &help, Setter set,
             Role role = Setting, Files files = {});
    void flag(const std::string &name, const std::string &help, std::function<void()> set, Role role = Setting);
    // An option with a value may be given once on a command line, unless it
    // is marked repeatable (each value adds one more: key presses, times).
    void repeatable(const std::string &name);

    // Shorthands bound to a settings field. The help text names the default.
    void text(const std::string &name, const std::string &metavar, const std::string &help, std::string &target,
              Role role = Setting, Files files = {});
    void number(const std::string &name, const std::string &metavar, const std::string &help, uint64_t &target,
                Role role = Setting);
    void number(const std::string &name, const std::string &metavar, const std::string &help, uint32_t &target,
                Role role = Setting);
    // A duration longer than max_ns is refused (by default a year: virtual
    // time sums of such values never come near overflowing).
    void duration(const std::string &name, const std::string &help, uint64_t &ns, uint64_t max_ns = kLongestDuration);
    static constexpr uint64_t kLongestDuration = 365ull * 24 * 3600 * 1000000000ull;
    void boolean(const std::string &name, const std::string &help, bool &target, Role role = Setting);

    // Parses "--name value", "--name=value" and flags anywhere among the
    // arguments; everything else is positional. Returns "" or an error.
    std::string parse(const std::vector<std::string> &args, std::vector<std::string> &positional) const;
    // An option as given: its name and value ("" for a flag).
    using Given = std::pair<std::string, std::string>;
    // The same split without applying anything.
    std::string split(const std::vector<std::string> &args, std::vector<Given> &options,
                      std::vector<std::string> &positional) const;
    // What parse() has applied so far, in order (a recording keeps them).
    const std::vector<Given> &given() const { return given_; }
    // Options back into arguments: "--name=value", or "--name" for a flag.
    std::vector<std::string> arguments(const std::vector<Given> &options) const;
    // One option by name (without the dashes), as if given on the command line.
    std::string set(const std::string &name, const std::string &value = "") const;
    bool has(const std::string &name) const;
    // An option's role; Setting for a name not registered.
    Role role(const std::string &name) const;
    // The options of a role, in the order added.
    std::vector<std::string> with_role(Role role) const;
    // The files an input option's value names (see Files).
    std::string files(const std::string &name, const std::string &value, std::vector<std::string> &out) const;
    void help(std::ostream &out) const;

private:
    struct Option {
        std::string name, metavar, help, group;
        bool takes_value;
        Setter set;
        Role role = Setting;
        Files files;
        bool repeatable = false;
    };
    const Option *find(const std::string &name) const;
    static void help(std::ostream &out, const Option &o);
    std::vector<Option> options_;
    mutable std::vector<Given> given_;
    std::string group_;
};

} // namespace robosim
