// Fuzzes the PCX loader: any bytes as run-length data, and the same bytes as a picture file.
// Decoding must stay inside the page, and loading a file must give what decoding its data gives.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/null_backend.h"
#include "video/pcx.h"

namespace {

using namespace zelvor;

// The fuzzer runs in a directory of its own, where it writes the picture it loads.
std::string& workDir() {
    static std::string dir = [] {
        char name[] = "/tmp/zelvor2-fuzz-pcx-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (chdir(workDir().c_str()) != 0) std::abort();
    std::atexit([] {
        std::remove("fuzz.pcx");
        rmdir(workDir().c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullBackend backend;
    static Machine m(backend);
    static auto decoded = std::make_unique<Page>();
    static auto loaded = std::make_unique<Page>();

    // Raw data straight into a page that starts with a pattern, so that pixels left alone show.
    for (int i = 0; i < kPageBytes; ++i) decoded->px[i] = uint8_t(i * 13);
    size_t written = decodePcx(data, size, decoded.get());
    if (written > size_t(kPageBytes)) std::abort();
    for (size_t i = written; i < size_t(kPageBytes); ++i)
        if (decoded->px[i] != uint8_t(i * 13)) std::abort();  // nothing past what it wrote

    // The same bytes as a file: its header is skipped and at most one page of data is read.
    std::FILE* f = std::fopen("fuzz.pcx", "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) std::abort();
    for (int i = 0; i < kPageBytes; ++i) loaded->px[i] = uint8_t(i * 13);
    for (int i = 0; i < kPageBytes; ++i) decoded->px[i] = uint8_t(i * 13);
    size_t body = size > kPcxHeaderBytes ? size - kPcxHeaderBytes : 0;
    if (body > size_t(kPageBytes)) body = kPageBytes;
    decodePcx(data + (size > kPcxHeaderBytes ? kPcxHeaderBytes : size), body, decoded.get());
    uint32_t heapBefore = m.heapUsed();
    try {
        loadPcx(m, loaded.get(), "fuzz.pcx");
    } catch (const ProgramEnd&) {
        std::abort();  // a file that is there and readable is never a run-time error
    }
    if (m.heapUsed() != heapBefore) std::abort();
    if (std::memcmp(loaded->px, decoded->px, kPageBytes) != 0) std::abort();
    return 0;
}
