// A fuzz target run over saved inputs, once each: ctest replays the target's
// corpus (hand-written seeds and what libFuzzer kept from `make fuzz`) in the
// sanitized host build, without libFuzzer. The arguments are files or
// folders (their files in name order). Each input is copied into a buffer of
// exactly its size, as libFuzzer does, so a read past its end is caught. A
// failing input is named on stderr, whether a check trapped or a sanitizer
// stopped the program.
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

const char *current = "the empty input";

// Signal-safe: write(2) only.
void say(const char *text)
{
    if (write(2, text, std::strlen(text)) < 0) return;
}

void name_current()
{
    say("\nfailing input: ");
    say(current);
    say("\n");
}

// Installed once (SA_RESETHAND): the trap, or abort, then ends the program.
void on_signal(int)
{
    name_current();
}

void run(const std::vector<char> &bytes)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    LLVMFuzzerTestOneInput(copy.get(), bytes.size());
}

} // namespace

int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; i++) {
        if (!fs::is_directory(argv[i])) {
            files.emplace_back(argv[i]);
            continue;
        }
        for (const fs::directory_entry &e : fs::directory_iterator(argv[i]))
            if (e.is_regular_file()) files.push_back(e.path());
    }
    // An empty corpus would pass while testing nothing.
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s FILE|FOLDER...: no input to replay\n", argv[0]);
        return 2;
    }
    std::sort(files.begin(), files.end());
    __sanitizer_set_death_callback(name_current);
    // A trap or an abort: the sanitizers report the other signals themselves.
    struct sigaction once = {};
    once.sa_handler = on_signal;
    once.sa_flags = SA_RESETHAND;
    for (int sig : {SIGILL, SIGABRT}) sigaction(sig, &once, nullptr);
    run({}); // libFuzzer starts with the empty input too
    for (const fs::path &f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], f.c_str());
            return 2;
        }
        current = f.c_str();
        run(std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    std::printf("%zu inputs replayed\n", files.size() + 1);
    return 0;
}
