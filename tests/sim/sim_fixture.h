// Shared helpers of the simulator tests: the ARM images, a temporary card
// folder, the one way to build a simulator in a test, and robosim as a
// process.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/core/sim.h"

namespace simtest {

// build/arm/appimage, or build/arm/tests/NAME for the tests' own applications.
inline std::string arm_image(const std::string &name)
{
    if (name == "appimage") return std::string(MBX_ARM_BUILD_DIR) + "/appimage";
    return std::string(MBX_ARM_BUILD_DIR) + "/tests/" + name;
}

struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "robosim-test-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path operator/(const std::string &s) const { return path / s; }
};

inline std::string read_file(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path &p, const std::string &bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// The 1-based line of a test application's source (tests/apps/) that holds
// `text`, or 0.
inline unsigned source_line(const std::string &app, const std::string &text)
{
    std::istringstream in(read_file(std::string(MBX_TEST_APPS_DIR) + "/" + app));
    std::string line;
    for (unsigned n = 1; std::getline(in, line); n++) {
        if (line.find(text) != std::string::npos) return n;
    }
    return 0;
}

// How a test's simulator differs from the usual quiet one.
struct Setup {
    bool quiet = true;            // false: it prints its warnings and misuse
    bool unaligned_fails = true;  // false: only for a test of the alignment check itself
    bool check_alignment = true;  // false: a test of what runs without it do differently
    std::string *error = nullptr; // gets configure's answer (a test of a refused option)
};

// The one way a test sets up a simulator: the card in `card`, the options,
// and the alignment check, so that code passing only because the emulator
// forgives unaligned accesses (it would fail on the robot) fails the test.
// configure must answer "" unless setup.error takes its answer. A test that
// adds a front end to the simulator first calls this after adding it.
inline void configure(robosim::Sim &sim, const std::filesystem::path &card, std::vector<std::string> options = {},
                      const Setup &setup = {})
{
    if (setup.check_alignment) options.insert(options.begin(), "--check-alignment");
    options.insert(options.begin(), {"--card", card.string()});
    if (setup.quiet) options.insert(options.begin(), "--quiet");
    std::string err = sim.configure(options);
    if (setup.error) *setup.error = err;
    else EXPECT_EQ(err, "");
    if (setup.unaligned_fails) sim.on_unaligned([](const std::string &report) { ADD_FAILURE() << report; });
}

inline std::unique_ptr<robosim::Sim> new_sim(const std::filesystem::path &card, std::vector<std::string> options = {},
                                             const Setup &setup = {})
{
    auto sim = std::make_unique<robosim::Sim>();
    configure(*sim, card, std::move(options), setup);
    return sim;
}

// An image by its name (arm_image) or its path.
inline std::string image_path(const std::string &image)
{
    return image.find('/') == std::string::npos ? arm_image(image) : image;
}

// new_sim with the image loaded; both steps must succeed.
inline std::unique_ptr<robosim::Sim> make_sim(const std::string &image, const std::filesystem::path &card,
                                              std::vector<std::string> options = {}, const Setup &setup = {})
{
    auto sim = new_sim(card, std::move(options), setup);
    EXPECT_EQ(sim->load(image_path(image)), "") << "build the arm preset first";
    return sim;
}

// Why a run is refused before it starts: configure's error, else load's
// with the kind of refusal.
struct Refusal {
    std::string error;
    robosim::Outcome kind = robosim::Outcome::Running;
};
inline Refusal refusal(const std::string &image, const std::filesystem::path &card, std::vector<std::string> options = {})
{
    Refusal r;
    auto sim = new_sim(card, std::move(options), {.error = &r.error});
    if (r.error.empty()) r.error = sim->load(image_path(image), &r.kind);
    return r;
}

// ---- robosim as a process, as a person runs it ----------------------------

struct Ran {
    int status = -1; // the exit status; -1 when it did not exit
    std::string out, err;
    std::string output() const { return out + err; } // for a message that may be on either
};

// robosim started with these arguments: standard output to a file, standard
// error on a pipe (read line by line while it runs, the rest at the end).
class Robosim {
public:
    explicit Robosim(const std::vector<std::string> &args) : out_(std::tmpfile())
    {
        int p[2];
        if (!out_ || pipe(p) != 0) {
            ADD_FAILURE() << "no pipe for robosim";
            return;
        }
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, fileno(out_), 1);
        posix_spawn_file_actions_adddup2(&files, p[1], 2);
        posix_spawn_file_actions_addclose(&files, p[0]);
        std::vector<char *> argv{const_cast<char *>(ROBOSIM_EXE)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, ROBOSIM_EXE, &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        close(p[1]);
        err_ = p[0];
        EXPECT_GT(pid_, 0) << "robosim did not start";
    }
    ~Robosim()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) close(err_);
        if (out_) std::fclose(out_);
    }
    Robosim(const Robosim &) = delete;
    Robosim &operator=(const Robosim &) = delete;

    // The next line of its standard error, without the newline ("" at the end).
    std::string line()
    {
        std::string s;
        char c;
        while (read(err_, &c, 1) == 1 && c != '\n') s += c;
        return s;
    }
    void signal(int sig) const { kill(pid_, sig); }
    // Waits for the end: the status, its standard output and the rest of its
    // standard error.
    Ran wait()
    {
        Ran r;
        char buf[4096];
        for (ssize_t n; (n = read(err_, buf, sizeof buf)) > 0;) r.err.append(buf, size_t(n));
        int st = 0;
        if (pid_ > 0 && waitpid(pid_, &st, 0) == pid_ && WIFEXITED(st)) r.status = WEXITSTATUS(st);
        pid_ = -1;
        std::rewind(out_);
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, out_)) > 0;) r.out.append(buf, n);
        return r;
    }

    // wait(), for a test of a hang: a robosim still there after `limit_s`
    // seconds is killed and its status is -1.
    Ran wait_at_most(int limit_s)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
        std::string early;
        char buf[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{err_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) == 0) {
                kill(pid_, SIGKILL);
                break;
            }
            const ssize_t n = read(err_, buf, sizeof buf);
            if (n <= 0) break;
            early.append(buf, size_t(n));
        }
        Ran r = wait();
        r.err = early + r.err;
        return r;
    }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    std::FILE *out_;
};

// robosim run to its end.
inline Ran run_robosim(const std::vector<std::string> &args) { return Robosim(args).wait(); }

} // namespace simtest
