// Runs a fuzz target once on every input of its seed corpus, without the fuzzer: the corpora as
// a regression test, built by any compiler and under whatever sanitizers the build has.
//   zelvor2-replay-NAME FILE_OR_FOLDER...
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
// The sanitizers' runtime, where the build has it: called before a report ends the program.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace {

// The input being run, said when it ends the program (a failed check aborts, a sanitizer dies).
char current[4096];

void sayCurrent() {
    const char before[] = "zelvor2-replay: the input that failed: ";
    (void)!write(2, before, sizeof before - 1);
    (void)!write(2, current, std::strlen(current));
    (void)!write(2, "\n", 1);
}

void onAbort(int) {
    sayCurrent();
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // Absolute names first: a target may change its working directory as it starts.
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path given = fs::absolute(argv[i]);
        if (fs::is_directory(given)) {
            const size_t before = inputs.size();
            for (const fs::directory_entry& e : fs::directory_iterator(given))
                if (e.is_regular_file()) inputs.push_back(e.path());
            std::sort(inputs.begin() + long(before), inputs.end());
        } else if (fs::is_regular_file(given)) {
            inputs.push_back(given);
        } else {
            std::fprintf(stderr, "zelvor2-replay: no such input: %s\n", argv[i]);
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "zelvor2-replay: no inputs (usage: %s FILE_OR_FOLDER...)\n", argv[0]);
        return 1;
    }
    std::signal(SIGABRT, onAbort);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(sayCurrent);
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    size_t bytes = 0;
    for (const fs::path& p : inputs) {
        std::snprintf(current, sizeof current, "%s", p.c_str());
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "zelvor2-replay: cannot read %s\n", p.c_str());
            return 1;
        }
        const std::vector<char> data{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        bytes += data.size();
    }
    std::printf("ok: %zu inputs (%zu bytes) run once each\n", inputs.size(), bytes);
    return 0;
}
